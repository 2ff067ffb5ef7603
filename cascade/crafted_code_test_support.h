// Test helper for the cascade: builds entry samples from crafted bytes and
// solves the free bytes of a hash window so that ShiftSum16/ShiftSum8 there
// give a wanted pair of hashes.
#ifndef VARNOX_CASCADE_CRAFTED_CODE_TEST_SUPPORT_H_
#define VARNOX_CASCADE_CRAFTED_CODE_TEST_SUPPORT_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/sample.h"

namespace varnox::testing {

// The hashes computed here on their own, so that a fault in the production
// hashes cannot hide itself in the samples built for it.
inline std::uint16_t RunHash(const std::uint8_t* bytes, std::int32_t at, int run, unsigned factor) {
  std::uint16_t h = 0;
  for (int i = 0; i < run; ++i) {
    std::int32_t k = at + i;
    std::uint8_t b = (k < 0 || k >= kSampleSize) ? 0 : bytes[k];
    h = static_cast<std::uint16_t>(h * factor + b);
  }
  return h;
}

// A sample of up to 5001 bytes. Bytes placed by Put or fixed by a solve are
// kept; the other bytes of a hash window are the solver's to choose.
class CraftedCode {
 public:
  // Places bytes given as hexadecimal digit pairs ("3d004b75") at offset at.
  CraftedCode& Put(std::int32_t at, std::string_view hex) {
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) Set(at + static_cast<std::int32_t>(i / 2), Hex(hex, i));
    return *this;
  }
  CraftedCode& Set(std::int32_t at, std::uint8_t value) {
    if (at >= 0 && at < kSampleSize) {
      bytes_[at] = value;
      fixed_[at] = true;
    }
    return *this;
  }
  std::uint8_t at(std::int32_t k) const { return bytes_[k]; }

  // Chooses the free bytes of the 16-byte window at at16 and the 8-byte
  // window at at8 so that they hash to h16 and h8. Returns false when the
  // fixed bytes leave no way.
  bool Hashes(std::int32_t at16, std::int32_t at8, std::uint16_t h16, std::uint16_t h8) {
    // The window in which the shared bytes weigh least is solved first; the
    // other one then works around them with its low-weight bytes.
    if (at8 > at16) {
      Solve(at16, 16, 2, h16);
      Solve(at8, 8, 4, h8);
    } else {
      Solve(at8, 8, 4, h8);
      Solve(at16, 16, 2, h16);
    }
    return Hash16(at16) == h16 && Hash8(at8) == h8;
  }
  // The layout of most searches: hash16 from the anchor, hash8 15 bytes on.
  bool Forward(std::int32_t at, std::uint16_t h16, std::uint16_t h8) {
    return Hashes(at, at + 15, h16, h8);
  }

  std::uint16_t Hash16(std::int32_t at) const { return RunHash(bytes_.data(), at, 16, 2); }
  std::uint16_t Hash8(std::int32_t at) const { return RunHash(bytes_.data(), at, 8, 4); }

  // Copies the bytes into EntrySample as the entry read of a file of
  // length bytes would (the rest of the buffer is zero).
  void Load(std::uint16_t length) const {
    ClearSample();
    std::memcpy(EntrySample, bytes_.data(), length);
    SampleLength = length;
  }
  std::string Bytes(std::size_t length) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()), length);
  }

 private:
  static std::uint8_t Hex(std::string_view hex, std::size_t i) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }

  // Greedy from the highest weight down: every free byte takes as much of
  // what is still missing as it can carry. The free bytes fixed here stay
  // fixed for the next window.
  void Solve(std::int32_t at, int run, unsigned factor, std::uint16_t want) {
    std::uint32_t weights[16];
    std::uint32_t w = 1;
    for (int i = run - 1; i >= 0; --i, w *= factor) weights[i] = w & 0xFFFF;
    std::uint32_t fixed_part = 0;
    for (int i = 0; i < run; ++i)
      if (IsFixed(at + i)) fixed_part += weights[i] * Byte(at + i);
    std::uint32_t missing = (want - fixed_part) & 0xFFFF;
    for (int i = 0; i < run; ++i) {
      if (IsFixed(at + i) || weights[i] == 0) continue;
      std::uint32_t b = missing / weights[i];
      if (b > 255) b = 255;
      missing -= b * weights[i];
      Set(at + i, static_cast<std::uint8_t>(b));
    }
  }
  bool IsFixed(std::int32_t k) const { return k < 0 || k >= kSampleSize || fixed_[k]; }
  std::uint8_t Byte(std::int32_t k) const { return (k < 0 || k >= kSampleSize) ? 0 : bytes_[k]; }

  std::array<std::uint8_t, kSampleSize> bytes_{};
  std::array<bool, kSampleSize> fixed_{};
};

}  // namespace varnox::testing

#endif  // VARNOX_CASCADE_CRAFTED_CODE_TEST_SUPPORT_H_
