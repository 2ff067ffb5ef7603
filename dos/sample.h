// The entry sample: the buffer of code bytes that every DOS detector
// examines, with the count of bytes the last entry read delivered and the
// flag that says whether the file's first bytes looked like a program.
//
// Each file scanner owns its own Sample; detectors address it through
// SamplePtr, which reads zero for any offset before 0 or past 5000: a rule
// that probes a byte beyond the buffer sees nothing there instead of another
// object's memory.
//
// EntrySample, SampleLength and IsProgram are the bench sample of the unit
// tests, fuzzers and benchmarks, which place bytes there and hand SamplePtr(k)
// to a detector. The program never uses them.
#ifndef VARNOX_DOS_SAMPLE_H_
#define VARNOX_DOS_SAMPLE_H_

#include <cstdint>
#include <cstring>

namespace varnox {

inline constexpr std::int32_t kSampleSize = 5001;  // offsets 0 to 5000

// One file's entry sample.
struct Sample {
  std::uint8_t bytes[kSampleSize] = {};
  std::uint16_t length = 0;
  bool is_program = false;
  // Zeroes the whole buffer, so that no byte of an earlier file survives.
  void Clear() { std::memset(bytes, 0, sizeof bytes); }
};

extern std::uint8_t EntrySample[kSampleSize];
extern std::uint16_t SampleLength;
extern bool IsProgram;

// Byte k of a sample buffer; 0 outside 0 ... 5000.
inline std::uint8_t SampleByteOf(const std::uint8_t* base, std::int64_t k) {
  return (k < 0 || k >= kSampleSize) ? 0 : base[k];
}
// Byte k of the bench sample.
inline std::uint8_t SampleByte(std::int64_t k) { return SampleByteOf(EntrySample, k); }
// The little-endian word of bytes k and k+1, each read as above.
inline std::uint16_t SampleWord(std::int64_t k) {
  return static_cast<std::uint16_t>(SampleByte(k) | (SampleByte(k + 1) << 8));
}

// Zeroes the whole bench sample.
void ClearSample();

// The first offset from lo to hi (clipped to 0 ... 5000) of a sample buffer
// that holds byte b, or -1: the one marker search of the detectors, by memchr.
inline std::int64_t FindSampleByteOf(const std::uint8_t* base, std::int64_t lo, std::int64_t hi,
                                     std::uint8_t b) {
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 1) hi = kSampleSize - 1;
  if (lo > hi) return -1;
  const void* hit = std::memchr(base + lo, b, static_cast<std::size_t>(hi - lo + 1));
  return hit == nullptr ? -1 : static_cast<const std::uint8_t*>(hit) - base;
}
inline std::int64_t FindSampleByte(std::int64_t lo, std::int64_t hi, std::uint8_t b) {
  return FindSampleByteOf(EntrySample, lo, hi, b);
}

// A position inside a sample, used the way the detectors use an address:
// p[k] is the byte k places after p, p + k a later position.
class SamplePtr {
 public:
  constexpr SamplePtr() = default;
  // A position in the bench sample.
  constexpr explicit SamplePtr(std::int64_t offset) : offset_(offset) {}
  // A position in a scanner's own sample.
  SamplePtr(Sample& sample, std::int64_t offset) : base_(sample.bytes), offset_(offset) {}

  std::uint8_t operator[](std::int64_t k) const { return SampleByteOf(base_, offset_ + k); }
  std::uint16_t Word(std::int64_t k) const {
    return static_cast<std::uint16_t>((*this)[k] | ((*this)[k + 1] << 8));
  }
  constexpr SamplePtr operator+(std::int64_t k) const { return SamplePtr(base_, offset_ + k); }
  constexpr SamplePtr operator-(std::int64_t k) const { return SamplePtr(base_, offset_ - k); }
  // Offset in the sample buffer (may lie outside it).
  constexpr std::int64_t offset() const { return offset_; }
  // The sample buffer itself (kSampleSize bytes); a detector that rewrites a
  // byte it decoded writes here.
  std::uint8_t* base() const { return base_; }
  // This position's bytes without the check: when offsets 0 ... to from
  // here all lie inside the sample, raw[k] == (*this)[k] for each of them;
  // nullptr otherwise. A loop over a fixed window proves its range once.
  const std::uint8_t* Window(std::int64_t to) const {
    return offset_ >= 0 && to >= 0 && offset_ + to < kSampleSize ? base_ + offset_ : nullptr;
  }
  // FindSampleByteOf over this position's buffer; lo and hi are buffer offsets.
  std::int64_t FindByte(std::int64_t lo, std::int64_t hi, std::uint8_t b) const {
    return FindSampleByteOf(base_, lo, hi, b);
  }

 private:
  constexpr SamplePtr(std::uint8_t* base, std::int64_t offset) : base_(base), offset_(offset) {}
  std::uint8_t* base_ = EntrySample;
  std::int64_t offset_ = 0;
};

}  // namespace varnox

#endif  // VARNOX_DOS_SAMPLE_H_
