// The number of rows of the built-in detector and cascade tables: the
// program's header shows it as the heuristic signs it uses.
#ifndef VARNOX_DOS_TABLE_ROWS_H_
#define VARNOX_DOS_TABLE_ROWS_H_

#include <cstddef>

namespace varnox {

std::size_t BuiltinHeuristicRows();

}  // namespace varnox

#endif  // VARNOX_DOS_TABLE_ROWS_H_
