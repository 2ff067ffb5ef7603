// Test helper: entry code put together byte by byte at chosen offsets.
//
// Detector keys are hashes of code windows; Key8/Key16 fill the bytes of a
// window that no pattern has claimed so that the window hashes to the wanted
// value, which lets a test name the key it means instead of a byte soup.
#ifndef VARNOX_DOS_CRAFTED_SAMPLE_H_
#define VARNOX_DOS_CRAFTED_SAMPLE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dos/pattern.h"
#include "dos/sample.h"

namespace varnox::testing {

class CraftedSample {
 public:
  explicit CraftedSample(std::size_t length, std::uint8_t fill = 0)
      : bytes_(length, fill), placed_(length, false) {}

  CraftedSample& Put(std::int64_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Set(at++, b);
    return *this;
  }
  // Pairs of hexadecimal digits, as the detectors write their patterns.
  CraftedSample& Hex(std::int64_t at, std::string_view hex) {
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      Set(at++, static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return *this;
  }
  // ShiftSum8 (8 bytes, factor 4) or ShiftSum16 (16 bytes, factor 2) of the
  // window at `at` becomes target; bytes placed before stay as they are.
  CraftedSample& Key8(std::int64_t at, std::uint16_t target) { return Key(at, 8, 4, target); }
  CraftedSample& Key16(std::int64_t at, std::uint16_t target) { return Key(at, 16, 2, target); }

  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  std::size_t size() const { return bytes_.size(); }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

  // The sample as the file scanner leaves it after reading these bytes at the entry.
  void Load() const {
    ClearSample();
    std::size_t n = std::min<std::size_t>(bytes_.size(), kSampleSize);
    std::memcpy(EntrySample, bytes_.data(), n);
    SampleLength = static_cast<std::uint16_t>(n);
  }

 private:
  void Set(std::int64_t at, std::uint8_t b) {
    if (at < 0 || static_cast<std::size_t>(at) >= bytes_.size()) {
      ADD_FAILURE() << "byte placed outside the sample at " << at;
      return;
    }
    bytes_[at] = b;
    placed_[at] = true;
  }

  CraftedSample& Key(std::int64_t at, int run, std::uint32_t factor, std::uint16_t target) {
    // Weight of window byte i is factor^(run-1-i) in 16 bits.
    std::uint32_t weight[16];
    weight[run - 1] = 1;
    for (int i = run - 2; i >= 0; --i) weight[i] = (weight[i + 1] * factor) & 0xFFFF;
    std::uint32_t rest = target;
    for (int i = 0; i < run; ++i)
      if (Placed(at + i)) rest = (rest + 0x10000 * 255 - bytes_[at + i] * weight[i]) & 0xFFFF;
    // Largest weight first, as many of it as a byte holds.
    for (int i = 0; i < run; ++i) {
      if (Placed(at + i)) continue;
      std::uint32_t b = std::min<std::uint32_t>(255, rest / weight[i]);
      Set(at + i, static_cast<std::uint8_t>(b));
      rest -= b * weight[i];
    }
    if (rest != 0) ADD_FAILURE() << "no bytes give key " << target << " at " << at;
    return *this;
  }
  bool Placed(std::int64_t at) const {
    return at >= 0 && static_cast<std::size_t>(at) < placed_.size() && placed_[at];
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<bool> placed_;
};

}  // namespace varnox::testing

#endif  // VARNOX_DOS_CRAFTED_SAMPLE_H_
