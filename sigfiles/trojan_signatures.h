// The trojan signature file (virscan.trj) as the loader reads it: per record
// the fingerprint of its 32 bytes and bytes 2 and 3, which preselect a file
// before the name lookup reads the key line itself.
#ifndef VARNOX_SIGFILES_TROJAN_SIGNATURES_H_
#define VARNOX_SIGFILES_TROJAN_SIGNATURES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/bounded_string.h"

namespace varnox {

inline constexpr std::size_t kMaxTrojanSignatures = 2760;

struct TrojanSignature {
  std::uint32_t fingerprint;
  std::uint8_t second;  // byte 2 of the 32
  std::uint8_t third;   // byte 3
};

enum class TrojanLoadStatus {
  kOk,
  kCorruptKey,  // a key line without 64 hex digits at its start
  kTooMany,     // a key line after 2760 signatures
};

struct TrojanLoadResult {
  TrojanLoadStatus status = TrojanLoadStatus::kOk;
  std::vector<TrojanSignature> signatures;
  Str255 bad_line;  // the corrupt key line
};

// Parses the bytes of a whole signature file; never prints, never exits.
TrojanLoadResult ParseTrojanSignatures(std::string_view bytes);

// The search text of a header: its 32 bytes as 64 uppercase hex digits.
Str255 TrojanSearchKey(const std::uint8_t* header32);

}  // namespace varnox

#endif  // VARNOX_SIGFILES_TROJAN_SIGNATURES_H_
