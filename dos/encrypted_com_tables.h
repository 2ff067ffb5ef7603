// The name tables of the encrypted-COM detector, compiled from the
// encrypted_com_*.def rows beside it and sorted at compile time.
#ifndef VARNOX_DOS_ENCRYPTED_COM_TABLES_H_
#define VARNOX_DOS_ENCRYPTED_COM_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/key_table.h"

namespace varnox::encom {

// One key of a name. with_letter: the name is followed by a letter made
// from the key.
struct KeyRow {
  std::uint16_t key;
  const char* name;
  bool with_letter = false;
};

// A name for the pair (h1, h2): h1 equal to key and h2 AND mask equal to
// h2 (mask FFFF: the whole of h2 must match; 0: any h2 does).
struct PairRow {
  std::uint16_t key;  // h1
  std::uint16_t h2;
  std::uint16_t mask;
  const char* name;
};

#define KEY_ROW(key, name) {key, name, false},
#define KEY_ROW_LETTER(key, name) {key, name, true},
inline constexpr KeyRow kPsMpc2Rows[] = {
#include "dos/encrypted_com_psmpc2.def"
};
#undef KEY_ROW_LETTER
inline constexpr KeyRow kCrypt1Rows[] = {
#include "dos/encrypted_com_crypt1.def"
};
inline constexpr KeyRow kCrypt2Rows[] = {
#include "dos/encrypted_com_crypt2.def"
};
inline constexpr KeyRow kCrypt2LowRows[] = {
#include "dos/encrypted_com_crypt2_low.def"
};
inline constexpr KeyRow kCrypt6Rows[] = {
#include "dos/encrypted_com_crypt6.def"
};
inline constexpr KeyRow kFamWLRows[] = {
#include "dos/encrypted_com_famwl.def"
};
inline constexpr KeyRow kFamYRows[] = {
#include "dos/encrypted_com_famy.def"
};
#undef KEY_ROW

#define PAIR_ROW(h1, h2, name) {h1, h2, 0xFFFF, name},
#define PAIR_ANY_ROW(h1, name) {h1, 0, 0, name},
#define PAIR_LOW12_ROW(h1, low12, name) {h1, low12, 0x0FFF, name},
inline constexpr PairRow kCrypt3Rows[] = {
#include "dos/encrypted_com_crypt3.def"
};
#undef PAIR_ROW
#undef PAIR_ANY_ROW
#undef PAIR_LOW12_ROW

inline constexpr auto kPsMpc2 = SortedByKey(kPsMpc2Rows);
inline constexpr auto kCrypt1 = SortedByKey(kCrypt1Rows);
inline constexpr auto kCrypt2 = SortedByKey(kCrypt2Rows);
inline constexpr auto kCrypt2Low = SortedByKey(kCrypt2LowRows);
inline constexpr auto kCrypt6 = SortedByKey(kCrypt6Rows);
inline constexpr auto kFamWL = SortedByKey(kFamWLRows);
inline constexpr auto kFamY = SortedByKey(kFamYRows);
inline constexpr auto kCrypt3 = SortedByKey(kCrypt3Rows);

// Every name fits the verdict with its letter, and no key is given twice.
template <std::size_t N>
constexpr bool NamesSound(const std::array<KeyRow, N>& rows) {
  for (const KeyRow& r : rows) {
    std::size_t n = std::string_view(r.name).size();
    if (n == 0 || n + (r.with_letter ? 1 : 0) > 128) return false;
  }
  return true;
}
static_assert(KeysUnique(kPsMpc2) && NamesSound(kPsMpc2), "loop-key rows");
static_assert(KeysUnique(kCrypt1) && NamesSound(kCrypt1), "crypt1 rows");
static_assert(KeysUnique(kCrypt2) && NamesSound(kCrypt2), "crypt2 rows");
static_assert(KeysUnique(kCrypt2Low) && NamesSound(kCrypt2Low), "crypt2 low-bit rows");
static_assert(KeysUnique(kCrypt6) && NamesSound(kCrypt6), "crypt6 rows");
static_assert(KeysUnique(kFamWL) && NamesSound(kFamWL), "LODSW rows");
static_assert(KeysUnique(kFamY) && NamesSound(kFamY), "SUB-byte rows");

// A 12-bit key can only be a low-bit key.
template <std::size_t N>
constexpr bool KeysBelow(const std::array<KeyRow, N>& rows, unsigned limit) {
  for (const KeyRow& r : rows)
    if (r.key >= limit) return false;
  return true;
}
static_assert(KeysBelow(kCrypt2Low, 0x1000), "crypt2 low-bit keys hold 12 bits");

// Pair rows: a name, h2 within its mask, and no h2 that two rows of one h1
// would both match (so the order of the rows never decides a name).
template <std::size_t N>
constexpr bool PairRowsSound(const std::array<PairRow, N>& sorted) {
  for (std::size_t i = 0; i < N; ++i) {
    const PairRow& a = sorted[i];
    if (std::string_view(a.name).empty() || std::string_view(a.name).size() > 128) return false;
    if ((a.h2 & ~a.mask & 0xFFFF) != 0) return false;
    for (std::size_t j = i + 1; j < N && sorted[j].key == a.key; ++j) {
      const PairRow& b = sorted[j];
      std::uint16_t both = a.mask & b.mask;
      if ((a.h2 & both) == (b.h2 & both)) return false;
    }
  }
  return true;
}
static_assert(PairRowsSound(kCrypt3), "pair rows");

// The name of key in a sorted key table, or nullptr.
inline const KeyRow* FindKey(std::span<const KeyRow> sorted, std::uint16_t key) {
  return FindRow<KeyRow>(sorted, key);
}

// The name of the pair (h1, h2), or nullptr.
inline const PairRow* FindPair(std::uint16_t h1, std::uint16_t h2) {
  for (const PairRow& row : RowsWithKey<PairRow>(kCrypt3, h1))
    if ((h2 & row.mask) == row.h2) return &row;
  return nullptr;
}

}  // namespace varnox::encom

#endif  // VARNOX_DOS_ENCRYPTED_COM_TABLES_H_
