// Arbitrary bytes as the entry sample of the memory-block, file-handle and
// boot-code tables, at the search length the cascade hands them and at the
// small and wrapped ones it never does: no crash, no read out of bounds, a
// boot name of at most 50 bytes, and the same name again for the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cascade/boot_code.h"
#include "cascade/resident_code.h"
#include "dos/sample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnox;
  Sample sample;
  std::size_t n = size < static_cast<std::size_t>(kSampleSize) ? size : kSampleSize;
  std::memcpy(sample.bytes, data, n);
  const SamplePtr start(sample, 0);
  const std::uint16_t cascade_length = static_cast<std::uint16_t>(n >= 28 ? n - 24 : 4);
  const std::uint16_t lengths[] = {cascade_length, 0, 1, 2, 3, 0xFFFF};
  for (std::uint16_t length : lengths) {
    for (bool heuristics : {false, true}) {
      Str255 resident = DetectResidentCode(start, length, heuristics);
      Str255 boot = DetectBootCode(start, length, heuristics);
      if (boot.size() > 50) __builtin_trap();
      if (DetectResidentCode(start, length, heuristics).view() != resident.view()) __builtin_trap();
      if (DetectBootCode(start, length, heuristics).view() != boot.view()) __builtin_trap();
    }
  }
  return 0;
}
