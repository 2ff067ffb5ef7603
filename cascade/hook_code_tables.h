// The code tables of the five DOS-service hook searches of the cascade,
// compiled from their .def rows and sorted by hash16 at build time.
#ifndef VARNOX_CASCADE_HOOK_CODE_TABLES_H_
#define VARNOX_CASCADE_HOOK_CODE_TABLES_H_

#include <array>
#include <cstddef>

#include "cascade/code_table.h"
#include "text/table.h"

namespace varnox::hook_code {

inline constexpr auto kExec1bTable = SortedTable<CodeRow>({  // search 1
#include "cascade/exec1b_table.def"
}, CodeTableSound);
inline constexpr auto kExec2aTable = SortedTable<CodeRow>({  // search 2
#include "cascade/exec2a_table.def"
}, CodeTableSound);
inline constexpr auto kExec2bTable = SortedTable<CodeRow>({  // search 3
#include "cascade/exec2b_table.def"
}, CodeTableSound);
inline constexpr auto kFCloseTable = SortedTable<CodeRow>({  // search 4
#include "cascade/fclose_table.def"
}, CodeTableSound);
inline constexpr auto kExtFOpenTable = SortedTable<CodeRow>({  // search 5
#include "cascade/extfopen_table.def"
}, CodeTableSound);

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount =
    RowCount(kExec1bTable, kExec2aTable, kExec2bTable, kFCloseTable, kExtFOpenTable);

}  // namespace varnox::hook_code

#endif  // VARNOX_CASCADE_HOOK_CODE_TABLES_H_
