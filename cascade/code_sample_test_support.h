// Test helper: crafted entry samples that hold code bytes at chosen offsets,
// with the free bytes of hash windows solved so that ShiftSum16 and ShiftSum8
// take wanted values there. Header-only, used by the cascade's tests.
#ifndef VARNOX_CASCADE_CODE_SAMPLE_TEST_SUPPORT_H_
#define VARNOX_CASCADE_CODE_SAMPLE_TEST_SUPPORT_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dos/sample.h"

namespace varnox::testing {

class CodeSample {
 public:
  // Every byte not placed or solved holds the filler (NOP by default).
  explicit CodeSample(std::uint8_t filler = 0x90) {
    bytes_.fill(filler);
    fixed_.fill(false);
  }

  // Places the bytes of a text of hexadecimal pairs at offset; they are fixed.
  CodeSample& Put(int at, std::string_view hex) {
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      int k = at + static_cast<int>(i / 2);
      bytes_[k] = static_cast<std::uint8_t>(Digit(hex[i]) * 16 + Digit(hex[i + 1]));
      fixed_[k] = true;
    }
    return *this;
  }
  // Asks that ShiftSum16 (16 bytes, factor 2) or ShiftSum8 (8 bytes, factor
  // 4) of the bytes at offset equals value. Bytes past the sample read zero.
  CodeSample& Hash16(int at, std::uint16_t value) {
    goals_.push_back({at, 16, 2, value});
    return *this;
  }
  CodeSample& Hash8(int at, std::uint16_t value) {
    goals_.push_back({at, 8, 4, value});
    return *this;
  }

  // Meets the goals in the order they were asked for: each one changes only
  // free bytes of its window that lie in no earlier goal's window, so later
  // goals keep the earlier ones. Random restarts (with a fixed seed, so the
  // bytes are the same on every run) get past windows that a first choice
  // cannot reach. False when no solution was found.
  bool Solve() {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 20000; ++trial) {
      std::array<std::uint8_t, kSampleSize> work = bytes_;
      bool ok = true;
      for (std::size_t g = 0; g < goals_.size() && ok; ++g) {
        const Goal& goal = goals_[g];
        std::vector<int> adjust;
        for (int k = goal.at; k < goal.at + goal.run; ++k) {
          if (k < 0 || k >= kSampleSize || fixed_[k] || InEarlierWindow(g, k)) continue;
          work[k] = static_cast<std::uint8_t>(rng());
          if (trial == 0 || rng() % 4 != 0) adjust.push_back(k);
        }
        for (int k : adjust) work[k] = 0;
        std::uint32_t rest = static_cast<std::uint16_t>(goal.value - Hash(work, goal));
        for (int k : adjust) {  // highest weight first
          std::uint32_t weight = Weight(goal, k);
          std::uint32_t b = std::min<std::uint32_t>(255, rest / weight);
          work[k] = static_cast<std::uint8_t>(b);
          rest -= b * weight;
        }
        ok = rest == 0;
      }
      for (const Goal& goal : goals_) ok = ok && Hash(work, goal) == goal.value;
      if (ok) {
        bytes_ = work;
        return true;
      }
    }
    return false;
  }

  // Copies the bytes into EntrySample and sets SampleLength.
  void Load(int length = kSampleSize) const {
    std::memcpy(EntrySample, bytes_.data(), kSampleSize);
    SampleLength = static_cast<std::uint16_t>(length);
  }
  // The first length bytes, as a file.
  std::string File(int length) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::size_t>(length));
  }
  std::uint8_t operator[](int k) const { return bytes_[k]; }

 private:
  struct Goal {
    int at;
    int run;
    std::uint32_t factor;
    std::uint16_t value;
  };

  static int Digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

  static std::uint16_t Hash(const std::array<std::uint8_t, kSampleSize>& b, const Goal& goal) {
    std::uint16_t h = 0;
    for (int k = goal.at; k < goal.at + goal.run; ++k)
      h = static_cast<std::uint16_t>(h * goal.factor + (k >= 0 && k < kSampleSize ? b[k] : 0));
    return h;
  }
  // The factor to the power of the bytes after k in the window, in 16 bits.
  static std::uint32_t Weight(const Goal& goal, int k) {
    std::uint32_t w = 1;
    for (int i = k + 1; i < goal.at + goal.run; ++i) w = (w * goal.factor) & 0xFFFF;
    return w;
  }
  bool InEarlierWindow(std::size_t g, int k) const {
    for (std::size_t e = 0; e < g; ++e)
      if (k >= goals_[e].at && k < goals_[e].at + goals_[e].run) return true;
    return false;
  }

  std::array<std::uint8_t, kSampleSize> bytes_;
  std::array<bool, kSampleSize> fixed_;
  std::vector<Goal> goals_;
};

}  // namespace varnox::testing

#endif  // VARNOX_CASCADE_CODE_SAMPLE_TEST_SUPPORT_H_
