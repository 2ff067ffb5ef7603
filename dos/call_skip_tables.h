// The name tables of the CALL-skip detector, compiled from the
// call_skip_*.def rows beside it and sorted by key at build time.
#ifndef VARNOX_DOS_CALL_SKIP_TABLES_H_
#define VARNOX_DOS_CALL_SKIP_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

namespace varnox::call_skip {

// The detector builds its names in 50-byte strings.
inline constexpr std::size_t kNameMax = 50;

// A key with a name; a null name is known code that names nothing.
struct NameRow {
  std::uint16_t key;
  const char* name;
};

inline constexpr NamesSound kNamesOrNothing{.max = kNameMax, .null_names_nothing = true};

#define TWO_BYTE_NAME(key, name) {key, name},
#define TWO_BYTE_NONE(key) {key, nullptr},
inline constexpr auto kTwoByte = SortedTable<NameRow>({  // one row per K1
#include "dos/call_skip_two_byte.def"
}, UniqueKeys{}, kNamesOrNothing);
#undef TWO_BYTE_NAME
#undef TWO_BYTE_NONE

#define ADD_SI_NAME(key, name) {key, name},
inline constexpr auto kAddSi = SortedTable<NameRow>({  // one row per K3
#include "dos/call_skip_add_si.def"
}, UniqueKeys{}, kNamesOrNothing);
#undef ADD_SI_NAME

#define POP_AX_NAME(key, name) {key, name},
inline constexpr auto kPopAx = SortedTable<NameRow>({  // one row per K4
#include "dos/call_skip_pop_ax.def"
}, UniqueKeys{}, kNamesOrNothing);
#undef POP_AX_NAME

#define SUB_BP_NAME(key, name) {key, name},
#define SUB_BP_NONE(key) {key, nullptr},
inline constexpr auto kSubBp = SortedTable<NameRow>({  // one row per K5
#include "dos/call_skip_sub_bp.def"
}, UniqueKeys{}, kNamesOrNothing);
#undef SUB_BP_NAME
#undef SUB_BP_NONE

struct PairRow {
  std::uint16_t key;  // H8
  std::uint16_t h16;
  bool any;           // the name whatever H16 is
  const char* name;
};

// Within one H8 either a single any row or pair rows with distinct H16.
constexpr bool PairsSound(std::span<const PairRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size() && rows[j].key == rows[i].key; ++j)
      if (rows[i].any || rows[j].any || rows[i].h16 == rows[j].h16) return false;
  return true;
}

#define PAIR_NAME(h8, h16, name) {h8, h16, false, name},
#define PAIR_ANY(h8, name) {h8, 0, true, name},
inline constexpr auto kPair = SortedTable<PairRow>({
#include "dos/call_skip_pair.def"
}, PairsSound, NamesSound{.max = kNameMax});
#undef PAIR_NAME
#undef PAIR_ANY

struct Key9Row {
  std::uint16_t key;   // L
  std::uint16_t high;  // U
  const char* name;
  const char* other;  // any other U
};

#define KEY9_NAME(low, high, name, other) {low, high, name, other},
inline constexpr auto kKey9 = SortedTable<Key9Row>({  // one row per low word
#include "dos/call_skip_key9.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
#undef KEY9_NAME

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount = RowCount(kTwoByte, kAddSi, kPopAx, kSubBp, kPair, kKey9);

}  // namespace varnox::call_skip

#endif  // VARNOX_DOS_CALL_SKIP_TABLES_H_
