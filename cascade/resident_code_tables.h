// The code tables of the memory-block and file-handle searches, and the
// tables that name a memory-block or file-open hash8 alone, compiled from
// their .def rows and sorted by key at build time.
#ifndef VARNOX_CASCADE_RESIDENT_CODE_TABLES_H_
#define VARNOX_CASCADE_RESIDENT_CODE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "cascade/code_table.h"
#include "text/table.h"

namespace varnox::resident_code {

inline constexpr auto kMcb1 = SortedTable<CodeRow>({
#include "cascade/mcb1_table.def"
}, CodeTableSound);
inline constexpr auto kMcb2 = SortedTable<CodeRow>({
#include "cascade/mcb2_table.def"
}, CodeTableSound);
inline constexpr auto kMcb3 = SortedTable<CodeRow>({
#include "cascade/mcb3_table.def"
}, CodeTableSound);
inline constexpr auto kFileOpen = SortedTable<CodeRow>({
#include "cascade/fileopen_table.def"
}, CodeTableSound);

// Rows keyed by a hash8 alone, one row per hash8.
struct Hash8Row {
  std::uint16_t key = 0;
  const char* name = "";
};

#define HASH8_ROW(h8, name) {h8, name},
inline constexpr auto kMcb2Hash8 = SortedTable<Hash8Row>({
#include "cascade/mcb2_hash8_table.def"
}, UniqueKeys{}, NamesSound{});
inline constexpr auto kFileOpenHash8 = SortedTable<Hash8Row>({
#include "cascade/fileopen_hash8_table.def"
}, UniqueKeys{}, NamesSound{});
#undef HASH8_ROW

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount =
    RowCount(kMcb1, kMcb2, kMcb3, kFileOpen, kMcb2Hash8, kFileOpenHash8);

}  // namespace varnox::resident_code

#endif  // VARNOX_CASCADE_RESIDENT_CODE_TABLES_H_
