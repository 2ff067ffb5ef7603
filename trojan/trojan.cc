// The trojan engines: the built-in table of known files and the signature file.
#include "trojan/trojan.h"

#include <string>
#include <unordered_set>

#include "driver/byte_file.h"
#include "driver/locate.h"
#include "driver/report.h"
#include "script/sig_lines.h"
#include "script/sigfile.h"
#include "trojan/fingerprint.h"
#include "trojan/table/builtin_table.h"
#include "trojan/trojan_signatures.h"

namespace varnox {
namespace {

// Fingerprint and bytes 2 and 3 of every loaded signature, packed into one
// number: a file passes when its own three values are among them.
std::unordered_set<std::uint64_t>* g_loaded = nullptr;
std::uint16_t g_count = 0;

std::uint64_t PackSignature(std::uint32_t fingerprint, std::uint8_t second, std::uint8_t third) {
  return static_cast<std::uint64_t>(fingerprint) | static_cast<std::uint64_t>(second) << 32 |
         static_cast<std::uint64_t>(third) << 40;
}

}  // namespace

namespace {

// Size and fingerprint only preselect; the whole-file checksum confirms.
template <typename Checksum>
Str255 MatchBuiltin(std::int64_t size, std::uint32_t fingerprint, Checksum checksum) {
  const TrojanRow* row = MatchTrojanRow(kBuiltinTrojanIndex, size, fingerprint, checksum);
  if (row == nullptr) return Str255();
  return Str255(row->name) + "." + std::to_string(size);
}

}  // namespace

Str255 TrojanLookup(const std::string& path, std::int64_t size, std::uint32_t fingerprint) {
  return MatchBuiltin(size, fingerprint, [&] { return TCrc(0xDEBB20E3u).FileChecksum(path); });
}

Str255 TrojanLookup(ByteFile& file, std::int64_t size, std::uint32_t fingerprint) {
  return MatchBuiltin(size, fingerprint, [&] { return TCrc(0xDEBB20E3u).Checksum(file); });
}

Str255 TrojanSigLookup(const std::uint8_t* h) {
  // An INT 26h (absolute disk write) at offset 2 of a file that is no EXE.
  if (h[2] == 0xCD && h[3] == 0x26 && h[0] != 'M') return Str255("One_Half.Int26 Trojan");
  if (g_count == 0 || g_loaded == nullptr) return Str255();
  if (g_loaded->count(PackSignature(HeaderFingerprint(h), h[2], h[3])) == 0) return Str255();
  return GetSigVirusName("trj", TrojanSearchKey(h), 0, 0, false);
}

Str255 TrojanSigLookup(const std::uint8_t* h, const SignatureSet& set, SignatureLookup& names) {
  if (h[2] == 0xCD && h[3] == 0x26 && h[0] != 'M') return Str255("One_Half.Int26 Trojan");
  if (!set.TrojanPreselected(h)) return Str255();
  return names.Name("trj", TrojanSearchKey(h), 0, 0, false);
}

void LoadTrojanSignatures() {
  FreeTrojanSignatures();
  std::string path;
  // The loader looks only for the file's own names; the program's path +
  // ".trj" is a candidate of the name lookup alone, so a run that finds both
  // preselects with virscan.trj and names from the other file.
  if (!LocateFile("virscan.trj", &path) && !LocateFile("mr2ssub2.dat", &path)) return;
  std::string bytes;
  bool close_failed = false;
  if (!ReadWholeFile(path, &bytes, &close_failed)) return;
  TrojanLoadResult loaded = ParseTrojanSignatures(bytes);
  switch (loaded.status) {
    case TrojanLoadStatus::kTooMany:
      PlainLine(FrameTitle("Program abnormal aborted!"));
      PlainLine(Str255("Too much signatures in the file VIRSCAN.TRJ! Max. signatures=") +
                std::to_string(kMaxTrojanSignatures) + " -> Constant!");
      PlainLine("Varnox trojan module, revision 3.2.1");
      ExitWith(4);
    case TrojanLoadStatus::kCorruptKey:
      PlainLine("Trojan-Init: Corrupted signature file VIRSCAN.TRJ! String:");
      PlainLine(loaded.bad_line);
      ExitWith(4);
    case TrojanLoadStatus::kOk:
      break;
  }
  g_loaded = new std::unordered_set<std::uint64_t>();
  for (const TrojanSignature& s : loaded.signatures)
    g_loaded->insert(PackSignature(s.fingerprint, s.second, s.third));
  g_count = static_cast<std::uint16_t>(loaded.signatures.size());
}

void FreeTrojanSignatures() {
  delete g_loaded;
  g_loaded = nullptr;
  g_count = 0;
}

std::uint16_t SignatureCount() { return g_count; }

}  // namespace varnox
