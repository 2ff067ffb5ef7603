// Arbitrary bytes as a 32-byte header followed by a trojan signature file:
// loading and the lookups must neither crash nor read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sigfiles/sigdb.h"
#include "sigfiles/fingerprint.h"
#include "trojan/table/builtin_table.h"
#include "sigfiles/trojan_signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[32] = {};
  std::memcpy(header, data, size < 32 ? size : 32);
  std::string_view file =
      size > 32 ? std::string_view(reinterpret_cast<const char*>(data) + 32, size - 32)
                : std::string_view();
  varnox::TrojanLoadResult loaded = varnox::ParseTrojanSignatures(file);
  if (loaded.signatures.size() > varnox::kMaxTrojanSignatures) __builtin_trap();
  std::uint32_t fingerprint = varnox::HeaderFingerprint(header);
  bool preselected = false;
  for (const varnox::TrojanSignature& s : loaded.signatures)
    preselected |= s.fingerprint == fingerprint && s.second == header[2] && s.third == header[3];
  if (preselected) {
    // What TrojanSigLookup would ask the name lookup, on the same bytes.
    varnox::SigDatabase db(file);
    varnox::Str255 key = varnox::TrojanSearchKey(header);
    varnox::LookupSigName(db, false, key, 0, 0, false);
  }
  // The built-in preselection, with a checksum taken from the input.
  std::uint32_t checksum = size >= 4 ? static_cast<std::uint32_t>(data[size - 1]) << 24 |
                                           static_cast<std::uint32_t>(data[size - 2]) << 16 |
                                           static_cast<std::uint32_t>(data[size - 3]) << 8 |
                                           data[size - 4]
                                     : 0;
  varnox::MatchTrojanRow(varnox::kBuiltinTrojanIndex, static_cast<std::int64_t>(size), fingerprint,
                         [&] { return checksum; });
  return 0;
}
