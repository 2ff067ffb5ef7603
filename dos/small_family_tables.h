// The name tables of the small family detectors, compiled from their .def
// rows and sorted by key at build time.
#ifndef VARNOX_DOS_SMALL_FAMILY_TABLES_H_
#define VARNOX_DOS_SMALL_FAMILY_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

namespace varnox {

struct FamilyRow {
  std::uint16_t key = 0;
  const char* name = "";
  bool with_letter = false;  // the verdict appends a letter derived from the key
};

// Every row has a name, the name (with its letter) fits the verdict the
// detector builds in 50 or 40 bytes, and no key names two rows.
#define FAMILY_ROW(key, name) {key, name, false},
#define FAMILY_ROW_LETTER(key, name) {key, name, true},
inline constexpr auto kMoveBackTable = SortedTable<FamilyRow>({
#include "dos/small_family_moveback.def"
}, UniqueKeys{}, NamesSound{.max = 50});
inline constexpr auto kTripleMovTable = SortedTable<FamilyRow>({
#include "dos/small_family_triplemov.def"
}, UniqueKeys{}, NamesSound{.max = 40});
inline constexpr auto kByteCryptTable = SortedTable<FamilyRow>({
#include "dos/small_family_bytecrypt.def"
}, UniqueKeys{}, NamesSound{.max = 40});
inline constexpr auto kNatasTable = SortedTable<FamilyRow>({
#include "dos/small_family_natas.def"
}, UniqueKeys{}, NamesSound{.max = 40});
#undef FAMILY_ROW
#undef FAMILY_ROW_LETTER

// The row of a sorted table with that key, or nullptr.
template <std::size_t N>
constexpr const FamilyRow* FindFamily(const std::array<FamilyRow, N>& table, std::uint16_t key) {
  return FindRow<FamilyRow>(std::span<const FamilyRow>(table), key);
}

}  // namespace varnox

#endif  // VARNOX_DOS_SMALL_FAMILY_TABLES_H_
