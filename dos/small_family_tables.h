// The name tables of the small family detectors, compiled from their .def
// rows and sorted by key at build time.
#ifndef VARNOX_DOS_SMALL_FAMILY_TABLES_H_
#define VARNOX_DOS_SMALL_FAMILY_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/key_table.h"

namespace varnox {

struct FamilyRow {
  std::uint16_t key = 0;
  const char* name = "";
  bool with_letter = false;  // the verdict appends a letter derived from the key
};

namespace small_family_internal {

constexpr std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Every row has a name, and the name (with its letter) fits the verdict.
template <std::size_t N>
constexpr bool NamesFit(const std::array<FamilyRow, N>& rows, std::size_t max) {
  for (const FamilyRow& row : rows) {
    std::size_t n = Length(row.name) + (row.with_letter ? 1 : 0);
    if (n == 0 || n > max) return false;
  }
  return true;
}

#define FAMILY_ROW(key, name) {key, name, false},
#define FAMILY_ROW_LETTER(key, name) {key, name, true},
inline constexpr FamilyRow kMoveBackRows[] = {
#include "dos/small_family_moveback.def"
};
inline constexpr FamilyRow kTripleMovRows[] = {
#include "dos/small_family_triplemov.def"
};
inline constexpr FamilyRow kByteCryptRows[] = {
#include "dos/small_family_bytecrypt.def"
};
inline constexpr FamilyRow kNatasRows[] = {
#include "dos/small_family_natas.def"
};
#undef FAMILY_ROW
#undef FAMILY_ROW_LETTER

}  // namespace small_family_internal

inline constexpr auto kMoveBackTable = SortedByKey(small_family_internal::kMoveBackRows);
inline constexpr auto kTripleMovTable = SortedByKey(small_family_internal::kTripleMovRows);
inline constexpr auto kByteCryptTable = SortedByKey(small_family_internal::kByteCryptRows);
inline constexpr auto kNatasTable = SortedByKey(small_family_internal::kNatasRows);

static_assert(KeysUnique(kMoveBackTable), "a move-back key names two rows");
static_assert(KeysUnique(kTripleMovTable), "a three-MOV key names two rows");
static_assert(KeysUnique(kByteCryptTable), "a byte decryptor key names two rows");
static_assert(KeysUnique(kNatasTable), "a polymorphic decryptor key names two rows");
static_assert(small_family_internal::NamesFit(kMoveBackTable, 50), "a name is empty or too long");
static_assert(small_family_internal::NamesFit(kTripleMovTable, 40), "a name is empty or too long");
static_assert(small_family_internal::NamesFit(kByteCryptTable, 40), "a name is empty or too long");
static_assert(small_family_internal::NamesFit(kNatasTable, 40), "a name is empty or too long");

// The row of a sorted table with that key, or nullptr.
template <std::size_t N>
constexpr const FamilyRow* FindFamily(const std::array<FamilyRow, N>& table, std::uint16_t key) {
  return FindRow<FamilyRow>(std::span<const FamilyRow>(table), key);
}

// Rows of all four tables together, for the count the program shows.
inline constexpr std::size_t kSmallFamilyRowCount =
    kMoveBackTable.size() + kTripleMovTable.size() + kByteCryptTable.size() + kNatasTable.size();

}  // namespace varnox

#endif  // VARNOX_DOS_SMALL_FAMILY_TABLES_H_
