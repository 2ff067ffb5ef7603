// The entry sample: the one buffer of code bytes that every DOS detector
// examines, with the count of bytes the last entry read delivered and the
// flag that says whether the file's first bytes looked like a program.
//
// Detectors address the sample through SamplePtr, which reads zero for any
// offset before 0 or past 5000: a rule that probes a byte beyond the buffer
// sees nothing there instead of another object's memory.
#ifndef VARNOX_DOS_SAMPLE_H_
#define VARNOX_DOS_SAMPLE_H_

#include <cstdint>
#include <cstring>

namespace varnox {

inline constexpr std::int32_t kSampleSize = 5001;  // offsets 0 to 5000

extern std::uint8_t EntrySample[kSampleSize];
extern std::uint16_t SampleLength;
extern bool IsProgram;

// Byte k of the sample; 0 outside 0 ... 5000.
inline std::uint8_t SampleByte(std::int64_t k) {
  return (k < 0 || k >= kSampleSize) ? 0 : EntrySample[k];
}
// The little-endian word of bytes k and k+1, each read as above.
inline std::uint16_t SampleWord(std::int64_t k) {
  return static_cast<std::uint16_t>(SampleByte(k) | (SampleByte(k + 1) << 8));
}

// Zeroes the whole sample, so that no byte of an earlier file survives.
void ClearSample();

// The first sample offset from lo to hi (clipped to 0 ... 5000) that holds
// byte b, or -1: the one marker search of the detectors, by memchr.
inline std::int64_t FindSampleByte(std::int64_t lo, std::int64_t hi, std::uint8_t b) {
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 1) hi = kSampleSize - 1;
  if (lo > hi) return -1;
  const void* hit = std::memchr(EntrySample + lo, b, static_cast<std::size_t>(hi - lo + 1));
  return hit == nullptr ? -1 : static_cast<const std::uint8_t*>(hit) - EntrySample;
}


// A position inside the sample, used the way the detectors use an address:
// p[k] is the byte k places after p, p + k a later position.
class SamplePtr {
 public:
  constexpr SamplePtr() = default;
  constexpr explicit SamplePtr(std::int64_t offset) : offset_(offset) {}

  std::uint8_t operator[](std::int64_t k) const { return SampleByte(offset_ + k); }
  std::uint16_t Word(std::int64_t k) const { return SampleWord(offset_ + k); }
  constexpr SamplePtr operator+(std::int64_t k) const { return SamplePtr(offset_ + k); }
  constexpr SamplePtr operator-(std::int64_t k) const { return SamplePtr(offset_ - k); }
  // Offset in EntrySample (may lie outside it).
  constexpr std::int64_t offset() const { return offset_; }

 private:
  std::int64_t offset_ = 0;
};

}  // namespace varnox

#endif  // VARNOX_DOS_SAMPLE_H_
