// The built-in trojan table, compiled from builtin_trojans.def, with its
// preselection index built at compile time.
#ifndef VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
#define VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_

#include <cstddef>

#include "text/table.h"
#include "trojan/table/trojan_index.h"

namespace varnox {

// In table order, which decides between rows that match one file; a name
// holds 1 to 60 characters.
#define TROJAN_ROW(number, size, checksum, fingerprint, name) \
  {number, size, checksum, fingerprint, name},
inline constexpr auto kBuiltinTrojans = FileOrderTable<TrojanRow>({
#include "trojan/table/builtin_trojans.def"
}, NamesSound{.max = 60});
#undef TROJAN_ROW
inline constexpr std::size_t kBuiltinTrojanCount = RowCount(kBuiltinTrojans);

inline constexpr TrojanIndex<kBuiltinTrojanCount> kBuiltinTrojanIndex =
    BuildTrojanIndex(kBuiltinTrojans);

}  // namespace varnox

#endif  // VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
