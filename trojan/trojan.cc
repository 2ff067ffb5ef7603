// The trojan engines: the built-in table of known files and the signature file.
#include "trojan/trojan.h"

#include <string>

#include "bytes/byte_file.h"
#include "sigfiles/fingerprint.h"
#include "trojan/table/builtin_table.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox {

Str255 TrojanLookup(ByteFile& file, std::int64_t size, std::uint32_t fingerprint) {
  // Size and fingerprint only preselect; the whole-file checksum confirms.
  const TrojanRow* row = MatchTrojanRow(kBuiltinTrojanIndex, size, fingerprint,
                                        [&] { return Crc32(0xDEBB20E3u).Checksum(file); });
  if (row == nullptr) return Str255();
  return Str255(row->name) + "." + std::to_string(size);
}

Str255 TrojanSigLookup(const std::uint8_t* h, const SignatureSet& set, SignatureLookup& names) {
  // An INT 26h (absolute disk write) at offset 2 of a file that is no EXE.
  if (h[2] == 0xCD && h[3] == 0x26 && h[0] != 'M') return Str255("One_Half.Int26 Trojan");
  if (!set.TrojanPreselected(h)) return Str255();
  return names.Name("trj", TrojanSearchKey(h), 0, 0, false);
}

}  // namespace varnox
