// Overwriting viruses, found by scoring their file-service calls. Rewrites two
// instruction forms inside the sample; the detectors after it see the result.
#ifndef VARNOX_DOS_OVERWRITER_H_
#define VARNOX_DOS_OVERWRITER_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectOverwriter(SamplePtr sample, bool heuristics, std::uint16_t sample_length);

}  // namespace varnox

#endif  // VARNOX_DOS_OVERWRITER_H_
