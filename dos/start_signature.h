// Start signatures of loop-decrypted families, MOV chains and Manzon.
#ifndef VARNOX_DOS_START_SIGNATURE_H_
#define VARNOX_DOS_START_SIGNATURE_H_

#include <cstdint>

#include "dos/sample.h"
#include "driver/text/bounded_string.h"

namespace varnox {

Str255 DetectLoopFamily(SamplePtr sample, bool heuristics, std::uint16_t sample_length);
Str255 DetectMovChain(SamplePtr sample, bool heuristics);
Str255 DetectManzon(SamplePtr sample);

}  // namespace varnox

#endif  // VARNOX_DOS_START_SIGNATURE_H_
