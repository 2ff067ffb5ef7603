// The entry-code pattern cascade: typical DOS-service hook code at the entry,
// named through built-in hash tables.
#ifndef VARNOX_CASCADE_HOOK_CODE_H_
#define VARNOX_CASCADE_HOOK_CODE_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectHookCode(SamplePtr sample, std::uint16_t sample_length, bool heuristics);

// False only when DetectHookCode(sample, sample_length, either flag) is
// empty: too short a sample, or the pair index the sample carries holds none
// of the first three bytes of the first search of each of its rules, and the
// boot loader's PUSH SS, POP ES is not at offset 8. True without an
// index. The chain asks it before the detector runs.
bool MayNameHookCode(SamplePtr sample, std::uint16_t sample_length);

}  // namespace varnox

#endif  // VARNOX_CASCADE_HOOK_CODE_H_
