// The built-in trojan table, compiled from builtin_trojans.def, with its
// preselection index built at compile time.
#ifndef VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
#define VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_

#include <iterator>

#include "trojan/table/trojan_index.h"

namespace varnox {

inline constexpr TrojanRow kBuiltinTrojans[] = {
#define TROJAN_ROW(number, size, checksum, fingerprint, name) \
  {number, size, checksum, fingerprint, name},
#include "trojan/table/builtin_trojans.def"
#undef TROJAN_ROW
};
inline constexpr std::size_t kBuiltinTrojanCount = std::size(kBuiltinTrojans);
static_assert(TrojanNamesFit(kBuiltinTrojans), "a built-in trojan name holds 1 to 60 characters");

inline constexpr TrojanIndex<kBuiltinTrojanCount> kBuiltinTrojanIndex =
    BuildTrojanIndex(kBuiltinTrojans);

}  // namespace varnox

#endif  // VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
