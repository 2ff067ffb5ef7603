// The code table of the exec-hook sub-table, compiled from exec1a_table.def
// and sorted by hash16 at build time.
#ifndef VARNOX_CASCADE_EXEC_HOOK_TABLES_H_
#define VARNOX_CASCADE_EXEC_HOOK_TABLES_H_

#include <array>
#include <cstddef>

#include "cascade/code_table.h"
#include "text/table.h"

namespace varnox::exec_hook {

inline constexpr auto kExec1aTable = SortedTable<CodeRow>({
#include "cascade/exec1a_table.def"
}, CodeTableSound);

// The rows of this table, for the count the program shows.
inline constexpr std::size_t kRowCount = RowCount(kExec1aTable);

}  // namespace varnox::exec_hook

#endif  // VARNOX_CASCADE_EXEC_HOOK_TABLES_H_
