// Boot-sector code and loaders at the entry, named through code tables.
#ifndef VARNOX_CASCADE_BOOT_CODE_H_
#define VARNOX_CASCADE_BOOT_CODE_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// search_length: the sample length less 24, as the cascade computes it.
Str255 DetectBootCode(SamplePtr sample, std::uint16_t search_length, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_CASCADE_BOOT_CODE_H_
