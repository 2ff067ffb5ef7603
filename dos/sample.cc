// The bench sample of the tests, fuzzers and benchmarks.
#include "dos/sample.h"

#include <cstring>

namespace varnox {

std::uint8_t EntrySample[kSampleSize];
std::uint16_t SampleLength = 0;
bool IsProgram = false;

void ClearSample() { std::memset(EntrySample, 0, sizeof EntrySample); }

}  // namespace varnox
