// Exec-hook code near the entry, named through a code table.
#ifndef VARNOX_CASCADE_EXEC_HOOK_H_
#define VARNOX_CASCADE_EXEC_HOOK_H_

#include <cstdint>

#include "dos/pattern.h"
#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// search_length: the sample length less 24, as the cascade computes it.
Str255 DetectExecHook(SamplePtr sample, std::uint16_t search_length, bool heuristics);
// The same, with the places of 3D 00 (CMP AX,00xx) over the cascade's window
// already found.
Str255 DetectExecHook(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                      const PairHits& cmp_ax);

}  // namespace varnox

#endif  // VARNOX_CASCADE_EXEC_HOOK_H_
