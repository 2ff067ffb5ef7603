// The loop table of the packer and decryptor-loop detector, compiled from
// packer_table.def and sorted by KeyP at build time.
#ifndef VARNOX_DOS_PACKER_TABLES_H_
#define VARNOX_DOS_PACKER_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

namespace varnox::packer {

// The detector builds its names in 40-byte strings.
inline constexpr std::size_t kNameMax = 40;

enum class KeySTest : std::uint8_t {
  kEquals,     // KeyS == a
  kMasked,     // (KeyS & a) == b
  kAbove,      // KeyS > a
  kElse,       // no entry held: name + hex KeyS + post
  kElseHeur,   // the same, only with the heuristics flag
};

struct PackerRow {
  std::uint16_t key = 0;  // KeyP
  KeySTest test = KeySTest::kEquals;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  const char* name = "";
  const char* post = "";
};

constexpr bool IsFallback(const PackerRow& row) {
  return row.test == KeySTest::kElse || row.test == KeySTest::kElseHeur;
}

// A KeyP has at most one fallback; two equality entries of one KeyP never
// test the same KeyS (the later would hide the earlier); a masked value has
// no bit outside its mask (it could never hold); every row has a suffix
// (NamesSound checks the names).
constexpr bool PackerTableSound(std::span<const PackerRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PackerRow& r = rows[i];
    if (r.post == nullptr) return false;
    if (r.test == KeySTest::kMasked && (r.b & ~r.a) != 0) return false;
    for (std::size_t j = i + 1; j < rows.size() && rows[j].key == r.key; ++j) {
      if (IsFallback(r) && IsFallback(rows[j])) return false;
      if (r.test == KeySTest::kEquals && rows[j].test == KeySTest::kEquals && r.a == rows[j].a)
        return false;
    }
  }
  return true;
}

#define PACKER_IS(keyp, keys, name) {keyp, KeySTest::kEquals, keys, 0, name, ""},
#define PACKER_MASKED(keyp, mask, value, name) {keyp, KeySTest::kMasked, mask, value, name, ""},
#define PACKER_ABOVE(keyp, bound, name) {keyp, KeySTest::kAbove, bound, 0, name, ""},
#define PACKER_ELSE(keyp, prefix, suffix) {keyp, KeySTest::kElse, 0, 0, prefix, suffix},
#define PACKER_ELSE_HEUR(keyp, prefix, suffix) {keyp, KeySTest::kElseHeur, 0, 0, prefix, suffix},
inline constexpr auto kPackerTable = SortedTable<PackerRow>({
#include "dos/packer_table.def"
}, PackerTableSound, NamesSound{.max = kNameMax});
#undef PACKER_IS
#undef PACKER_MASKED
#undef PACKER_ABOVE
#undef PACKER_ELSE
#undef PACKER_ELSE_HEUR

// The rows of this table, for the count the program shows.
inline constexpr std::size_t kRowCount = RowCount(kPackerTable);

}  // namespace varnox::packer

#endif  // VARNOX_DOS_PACKER_TABLES_H_
