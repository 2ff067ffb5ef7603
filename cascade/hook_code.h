// The entry-code pattern cascade: typical DOS-service hook code at the entry,
// named through built-in hash tables.
#ifndef VARNOX_CASCADE_HOOK_CODE_H_
#define VARNOX_CASCADE_HOOK_CODE_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectHookCode(SamplePtr sample, std::uint16_t sample_length, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_CASCADE_HOOK_CODE_H_
