// The entry sample: the buffer of code bytes that every DOS detector
// examines, with the count of bytes the last entry read delivered and the
// flag that says whether the file's first bytes looked like a program.
//
// Every user owns its Sample: each file scanner has one, and so does each
// unit test, fuzzer and benchmark. There is no shared sample that a forgotten
// assignment could hand to two scanner threads at once. Detectors address a sample
// through SamplePtr, which reads zero for any offset before 0 or past 5000: a
// rule that probes a byte beyond the buffer sees nothing there instead of
// another object's memory.
#ifndef VARNOX_DOS_SAMPLE_H_
#define VARNOX_DOS_SAMPLE_H_

#include <cstdint>
#include <cstring>

namespace varnox {

class PairIndex;

inline constexpr std::int32_t kSampleSize = 5001;  // offsets 0 to 5000

// One file's entry sample.
struct Sample {
  std::uint8_t bytes[kSampleSize] = {};
  std::uint16_t length = 0;
  bool is_program = false;
  // Zeroes the whole buffer, so that no byte of an earlier file survives.
  void Clear() { std::memset(bytes, 0, sizeof bytes); }
};

// Byte k of a sample buffer; 0 outside 0 ... 5000.
inline std::uint8_t SampleByteOf(const std::uint8_t* base, std::int64_t k) {
  return (k < 0 || k >= kSampleSize) ? 0 : base[k];
}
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

// A position inside a sample, used the way the detectors use an address:
// p[k] is the byte k places after p, p + k a later position. It is made
// only from a Sample or from another position, never without one. A
// position may carry the pair index of its sample (see dos/pair_index.h),
// which the searches then ask before they scan.
class SamplePtr {
 public:
  SamplePtr(Sample& sample, std::int64_t offset) : base_(sample.bytes), offset_(offset) {}
  SamplePtr(Sample& sample, std::int64_t offset, PairIndex* index)
      : base_(sample.bytes), offset_(offset), index_(index) {}
  // Provided so that a position is passed by reference to the temporary the
  // caller builds. Passed as a trivial copy, it was built with 8-byte stores
  // and copied into the argument with a 16-byte load that the processor
  // cannot take from those stores, a stall at every detector call.
  constexpr SamplePtr(const SamplePtr& other)
      : base_(other.base_), offset_(other.offset_), index_(other.index_) {}
  constexpr SamplePtr& operator=(const SamplePtr& other) = default;

  std::uint8_t operator[](std::int64_t k) const { return SampleByteOf(base_, offset_ + k); }
  std::uint16_t Word(std::int64_t k) const {
    return static_cast<std::uint16_t>((*this)[k] | ((*this)[k + 1] << 8));
  }
  constexpr SamplePtr operator+(std::int64_t k) const { return SamplePtr(base_, offset_ + k, index_); }
  constexpr SamplePtr operator-(std::int64_t k) const { return SamplePtr(base_, offset_ - k, index_); }
  // Offset in the sample buffer (may lie outside it).
  constexpr std::int64_t offset() const { return offset_; }
  // The sample buffer itself (kSampleSize bytes).
  const std::uint8_t* base() const { return base_; }
  // The pair index of the sample, or nullptr.
  const PairIndex* index() const { return index_; }
  // Rewrites byte k of the sample (a byte outside the buffer is left
  // alone), as a detector does with code it decoded; the pair index, which
  // no longer fits the bytes, answers no later search.
  void Write(std::int64_t k, std::uint8_t value) const;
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
  constexpr SamplePtr(std::uint8_t* base, std::int64_t offset, PairIndex* index)
      : base_(base), offset_(offset), index_(index) {}
  std::uint8_t* base_;
  std::int64_t offset_;
  PairIndex* index_ = nullptr;
};

}  // namespace varnox

#endif  // VARNOX_DOS_SAMPLE_H_
