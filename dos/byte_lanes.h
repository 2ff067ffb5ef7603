// Sixteen sample bytes at once, for the detectors' quick looks over a fixed
// window: a loop that only asks whether some place of the window fits can ask
// it of sixteen places in a few instructions.
#ifndef VARNOX_DOS_BYTE_LANES_H_
#define VARNOX_DOS_BYTE_LANES_H_

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnox {

// Lanes of unsigned bytes: comparisons give FF where they hold, 00 elsewhere.
using ByteLanes = std::uint8_t __attribute__((vector_size(16)));

inline ByteLanes LoadLanes(const std::uint8_t* p) {
  ByteLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline ByteLanes SplatLanes(std::uint8_t b) {
  ByteLanes v;
  for (int i = 0; i < 16; ++i) v[i] = b;
  return v;
}

inline bool AnyLaneSet(ByteLanes lanes) {
  std::uint64_t half[2];
  std::memcpy(half, &lanes, sizeof half);
  return (half[0] | half[1]) != 0;
}

// Bit i set where lane i is set (FF), for the loops that want the first
// place that fits, or every one.
inline std::uint32_t LaneBits(ByteLanes lanes) {
#if defined(__SSE2__)
  __m128i v;
  std::memcpy(&v, &lanes, sizeof v);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
#else
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(lanes[i] >> 7) << i;
  return bits;
#endif
}

}  // namespace varnox

#endif  // VARNOX_DOS_BYTE_LANES_H_
