// The name tables of the encrypted-COM detector, compiled from the
// encrypted_com_*.def rows beside it and sorted at compile time.
#ifndef VARNOX_DOS_ENCRYPTED_COM_TABLES_H_
#define VARNOX_DOS_ENCRYPTED_COM_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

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

// The verdict is built in 128 bytes: every name fits it with its letter, and
// no key is given twice.
inline constexpr NamesSound kKeyNames{.max = 128};

#define KEY_ROW(key, name) {key, name, false},
#define KEY_ROW_LETTER(key, name) {key, name, true},
inline constexpr auto kPsMpc2 = SortedTable<KeyRow>({  // loop-key rows
#include "dos/encrypted_com_psmpc2.def"
}, UniqueKeys{}, kKeyNames);
#undef KEY_ROW_LETTER
inline constexpr auto kCrypt1 = SortedTable<KeyRow>({
#include "dos/encrypted_com_crypt1.def"
}, UniqueKeys{}, kKeyNames);
inline constexpr auto kCrypt2 = SortedTable<KeyRow>({
#include "dos/encrypted_com_crypt2.def"
}, UniqueKeys{}, kKeyNames);

// A 12-bit key can only be a low-bit key.
constexpr bool KeysBelow0x1000(std::span<const KeyRow> rows) {
  for (const KeyRow& r : rows)
    if (r.key >= 0x1000) return false;
  return true;
}
inline constexpr auto kCrypt2Low = SortedTable<KeyRow>({
#include "dos/encrypted_com_crypt2_low.def"
}, UniqueKeys{}, kKeyNames, KeysBelow0x1000);
inline constexpr auto kCrypt6 = SortedTable<KeyRow>({
#include "dos/encrypted_com_crypt6.def"
}, UniqueKeys{}, kKeyNames);
inline constexpr auto kFamWL = SortedTable<KeyRow>({  // LODSW rows
#include "dos/encrypted_com_famwl.def"
}, UniqueKeys{}, kKeyNames);
inline constexpr auto kFamY = SortedTable<KeyRow>({  // SUB-byte rows
#include "dos/encrypted_com_famy.def"
}, UniqueKeys{}, kKeyNames);
#undef KEY_ROW

// Pair rows: h2 within its mask, and no h2 that two rows of one h1 would
// both match (so the order of the rows never decides a name).
constexpr bool PairRowsSound(std::span<const PairRow> sorted) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const PairRow& a = sorted[i];
    if ((a.h2 & ~a.mask & 0xFFFF) != 0) return false;
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j].key == a.key; ++j) {
      const PairRow& b = sorted[j];
      std::uint16_t both = a.mask & b.mask;
      if ((a.h2 & both) == (b.h2 & both)) return false;
    }
  }
  return true;
}

#define PAIR_ROW(h1, h2, name) {h1, h2, 0xFFFF, name},
#define PAIR_ANY_ROW(h1, name) {h1, 0, 0, name},
#define PAIR_LOW12_ROW(h1, low12, name) {h1, low12, 0x0FFF, name},
inline constexpr auto kCrypt3 = SortedTable<PairRow>({
#include "dos/encrypted_com_crypt3.def"
}, PairRowsSound, kKeyNames);
#undef PAIR_ROW
#undef PAIR_ANY_ROW
#undef PAIR_LOW12_ROW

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
