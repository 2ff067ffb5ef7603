// The entry sample: the one buffer of code bytes the detectors examine.
#include "dos/sample.h"

#include <cstring>

namespace varnox {

std::uint8_t EntrySample[kSampleSize];
std::uint16_t SampleLength = 0;
bool IsProgram = false;

void ClearSample() { std::memset(EntrySample, 0, sizeof EntrySample); }

}  // namespace varnox
