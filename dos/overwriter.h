// Overwriting viruses, found by scoring their file-service calls. Rewrites two
// instruction forms inside the sample; the detectors after it see the result.
#ifndef VARNOX_DOS_OVERWRITER_H_
#define VARNOX_DOS_OVERWRITER_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectOverwriter(SamplePtr sample, bool heuristics, std::uint16_t sample_length);

// False only when DetectOverwriter(sample, either flag, sample_length) is
// empty and rewrites nothing: the sample starts with neither of the two
// named starts, and the pair index it carries holds none of the starts that
// make code a candidate (a file mask's dot after ")", "*" or "?" and a
// printable byte, and the first three bytes of each candidate search). True without an index. The
// chain asks it before the detector runs.
bool MayNameOverwriter(SamplePtr sample, std::uint16_t sample_length);

}  // namespace varnox

#endif  // VARNOX_DOS_OVERWRITER_H_
