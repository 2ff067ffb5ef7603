// Boot-sector code and loaders at the entry, named through code tables.
#ifndef VARNOX_CASCADE_BOOT_CODE_H_
#define VARNOX_CASCADE_BOOT_CODE_H_

#include <cstdint>

#include "dos/pattern.h"
#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// search_length: the sample length less 24, as the cascade computes it.
Str255 DetectBootCode(SamplePtr sample, std::uint16_t search_length, bool heuristics);
// The same, with the places of 80 FC (CMP AH,imm8) over the cascade's
// window already found.
Str255 DetectBootCode(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                      const PairHits& cmp_ah);

}  // namespace varnox

#endif  // VARNOX_CASCADE_BOOT_CODE_H_
