// The code tables of the boot-code sub-table, one per rule, compiled from
// boot1_table.def ... boot6_table.def and sorted by key1 at build time. Two
// of the files also hold range rows, which name every key2 in a range.
#ifndef VARNOX_CASCADE_BOOT_CODE_TABLES_H_
#define VARNOX_CASCADE_BOOT_CODE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cascade/code_table.h"
#include "text/table.h"

namespace varnox::boot_code {

// A row that names every key2 from low to high for its key1. A key1 with a
// range row has no other rows, so the order of the two kinds never matters.
struct RangeRow {
  std::uint16_t key = 0;  // key1
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  const char* name = "";
};

// Each .def file is read twice: once for its code rows, once for its range rows.
#define KEY2_RANGE(key1, low, high, name)
inline constexpr auto kBoot1 = SortedTable<CodeRow>({
#include "cascade/boot1_table.def"
}, CodeTableSound);
inline constexpr auto kBoot2 = SortedTable<CodeRow>({
#include "cascade/boot2_table.def"
}, CodeTableSound);
inline constexpr auto kBoot3 = SortedTable<CodeRow>({
#include "cascade/boot3_table.def"
}, CodeTableSound);
inline constexpr auto kBoot4 = SortedTable<CodeRow>({
#include "cascade/boot4_table.def"
}, CodeTableSound);
inline constexpr auto kBoot5 = SortedTable<CodeRow>({
#include "cascade/boot5_table.def"
}, CodeTableSound);
inline constexpr auto kBoot6 = SortedTable<CodeRow>({
#include "cascade/boot6_table.def"
}, CodeTableSound);
#undef KEY2_RANGE

// Range rows are sound when each names a non-empty range and its key1 has
// no code rows in the table beside it (a key1 is listed once per table).
struct RangesApartFrom {
  std::span<const CodeRow> rows;
  constexpr bool operator()(std::span<const RangeRow> ranges) const {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (ranges[i].low > ranges[i].high) return false;
      if (i > 0 && ranges[i - 1].key == ranges[i].key) return false;
      for (const CodeRow& row : rows)
        if (row.key == ranges[i].key) return false;
    }
    return true;
  }
};

#pragma push_macro("CODE_ROW")
#pragma push_macro("CODE_ANY")
#pragma push_macro("CODE_BLANK")
#pragma push_macro("CODE_SKIP")
#pragma push_macro("CODE_FALLBACK")
#pragma push_macro("CODE_FALLBACK_HEX")
#undef CODE_ROW
#undef CODE_ANY
#undef CODE_BLANK
#undef CODE_SKIP
#undef CODE_FALLBACK
#undef CODE_FALLBACK_HEX
#define CODE_ROW(key1, key2, name)
#define CODE_ANY(key1, name)
#define CODE_BLANK(key1, key2)
#define CODE_SKIP(key1, key2)
#define CODE_FALLBACK(key1, name)
#define CODE_FALLBACK_HEX(key1, pre, post)
#define KEY2_RANGE(key1, low, high, name) {key1, low, high, name},
inline constexpr auto kBoot2Ranges = SortedTable<RangeRow>({
#include "cascade/boot2_table.def"
}, RangesApartFrom{kBoot2}, NamesSound{});
inline constexpr auto kBoot3Ranges = SortedTable<RangeRow>({
#include "cascade/boot3_table.def"
}, RangesApartFrom{kBoot3}, NamesSound{});
#undef KEY2_RANGE
#undef CODE_ROW
#undef CODE_ANY
#undef CODE_BLANK
#undef CODE_SKIP
#undef CODE_FALLBACK
#undef CODE_FALLBACK_HEX
#pragma pop_macro("CODE_FALLBACK_HEX")
#pragma pop_macro("CODE_FALLBACK")
#pragma pop_macro("CODE_SKIP")
#pragma pop_macro("CODE_BLANK")
#pragma pop_macro("CODE_ANY")
#pragma pop_macro("CODE_ROW")

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount =
    RowCount(kBoot1, kBoot2, kBoot3, kBoot4, kBoot5, kBoot6, kBoot2Ranges, kBoot3Ranges);

}  // namespace varnox::boot_code

#endif  // VARNOX_CASCADE_BOOT_CODE_TABLES_H_
