// Test helper: the one builder of crafted entry samples for the tests of the
// DOS detectors and the cascade, from bytes placed at chosen offsets.
//
// Detector keys are hashes of code windows (ShiftSum8: 8 bytes, factor 4;
// ShiftSum16: 16 bytes, factor 2). Bytes a test places are fixed; the other
// bytes of a hash window are the helper's to choose, so that a test names
// the key it means instead of writing out a byte soup. Bytes at or past the
// sample's end read as zero and can never be chosen, as in a real read.
#ifndef VARNOX_TESTING_CRAFTED_SAMPLE_H_
#define VARNOX_TESTING_CRAFTED_SAMPLE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/sample.h"
#include "testing/scan_test_support.h"
#include "testing/test_support.h"

namespace varnox::testing {

class CraftedSample {
 public:
  // length bytes, each fill until a test places or the helper chooses it.
  explicit CraftedSample(std::size_t length = kSampleSize, std::uint8_t fill = 0)
      : bytes_(length, fill), fixed_(length, false) {}

  // ---- Placing bytes; placed bytes are fixed.
  CraftedSample& Put(std::int64_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Set(at++, b);
    return *this;
  }
  CraftedSample& Put(std::int64_t at, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Set(at++, b);
    return *this;
  }
  // Bytes written as hexadecimal pairs (see ParseHex below).
  CraftedSample& Hex(std::int64_t at, std::string_view hex);
  CraftedSample& Set(std::int64_t at, std::uint8_t b) {
    if (at < 0 || static_cast<std::size_t>(at) >= bytes_.size()) {
      ADD_FAILURE() << "byte placed outside the sample at " << at;
      return *this;
    }
    bytes_[at] = b;
    fixed_[at] = true;
    return *this;
  }

  // ---- One window at a time: its free bytes are chosen at once, greedily
  // from the highest weight down, and are fixed from then on.
  CraftedSample& Key8(std::int64_t at, std::uint16_t target) {
    if (!SolveWindow(at, 8, 4, target))
      ADD_FAILURE() << "no bytes give key " << target << " at " << at;
    return *this;
  }
  CraftedSample& Key16(std::int64_t at, std::uint16_t target) {
    if (!SolveWindow(at, 16, 2, target))
      ADD_FAILURE() << "no bytes give key " << target << " at " << at;
    return *this;
  }
  // The 16-byte window at at16 and the 8-byte window at at8 hash to h16 and
  // h8. The window in which the shared bytes weigh least is solved first;
  // the other one then works around them with its low-weight bytes. False
  // when the fixed bytes leave no way.
  bool Hashes(std::int64_t at16, std::int64_t at8, std::uint16_t h16, std::uint16_t h8) {
    if (at8 > at16) {
      SolveWindow(at16, 16, 2, h16);
      SolveWindow(at8, 8, 4, h8);
    } else {
      SolveWindow(at8, 8, 4, h8);
      SolveWindow(at16, 16, 2, h16);
    }
    return Hash16(at16) == h16 && Hash8(at8) == h8;
  }
  // The layout of most cascade searches: hash16 from the anchor, hash8 15 bytes on.
  bool Forward(std::int64_t at, std::uint16_t h16, std::uint16_t h8) {
    return Hashes(at, at + 15, h16, h8);
  }

  // ---- Windows solved together: WantHash16/WantHash8 ask for a value,
  // Solve meets all of them in the order they were asked for. Each changes
  // only free bytes of its window that lie in no earlier goal's window, so
  // later goals keep the earlier ones. Random restarts (with a fixed seed,
  // so the bytes are the same on every run) get past windows that a first
  // choice cannot reach. False when no solution was found.
  CraftedSample& WantHash16(std::int64_t at, std::uint16_t value) {
    goals_.push_back({at, 16, 2, value});
    return *this;
  }
  CraftedSample& WantHash8(std::int64_t at, std::uint16_t value) {
    goals_.push_back({at, 8, 4, value});
    return *this;
  }
  bool Solve() {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 20000; ++trial) {
      std::vector<std::uint8_t> work = bytes_;
      bool ok = true;
      for (std::size_t g = 0; g < goals_.size() && ok; ++g) {
        const Goal& goal = goals_[g];
        std::vector<std::int64_t> adjust;
        for (std::int64_t k = goal.at; k < goal.at + goal.run; ++k) {
          if (IsFixed(k) || InEarlierWindow(g, k)) continue;
          work[k] = static_cast<std::uint8_t>(rng());
          if (trial == 0 || rng() % 4 != 0) adjust.push_back(k);
        }
        for (std::int64_t k : adjust) work[k] = 0;
        std::uint32_t rest = static_cast<std::uint16_t>(
            goal.value - RunHash(work, goal.at, goal.run, goal.factor));
        for (std::int64_t k : adjust) {  // highest weight first
          std::uint32_t weight = Weight(goal, k);
          std::uint32_t b = std::min<std::uint32_t>(255, rest / weight);
          work[k] = static_cast<std::uint8_t>(b);
          rest -= b * weight;
        }
        ok = rest == 0;
      }
      for (const Goal& goal : goals_)
        ok = ok && RunHash(work, goal.at, goal.run, goal.factor) == goal.value;
      if (ok) {
        bytes_ = work;
        return true;
      }
    }
    return false;
  }

  // ---- Reading the sample. The hashes are computed here on their own, so
  // that a fault in the production hashes cannot hide itself in the samples
  // built for it.
  std::uint16_t Hash16(std::int64_t at) const { return RunHash(bytes_, at, 16, 2); }
  std::uint16_t Hash8(std::int64_t at) const { return RunHash(bytes_, at, 8, 4); }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  std::size_t size() const { return bytes_.size(); }
  // The bytes as a file: all of them, or the first length.
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }
  std::string Bytes(std::size_t length) const {
    return std::string(bytes_.begin(), bytes_.begin() + std::min(length, bytes_.size()));
  }

  // Fills sample as the file scanner leaves it after reading the first
  // length bytes (at most the sample's size) at the entry: the rest of the
  // buffer is zero, and sample.length is the count read.
  void Load(Sample& sample, std::size_t length) const {
    sample.Clear();
    std::size_t n = std::min({length, bytes_.size(), static_cast<std::size_t>(kSampleSize)});
    std::memcpy(sample.bytes, bytes_.data(), n);
    sample.length = static_cast<std::uint16_t>(std::min<std::size_t>(length, kSampleSize));
  }
  void Load(Sample& sample) const { Load(sample, bytes_.size()); }

 private:
  struct Goal {
    std::int64_t at;
    int run;
    std::uint32_t factor;
    std::uint16_t value;
  };

  // h = h * factor + byte over run bytes from at, in 16 bits; bytes outside
  // the sample read as zero.
  static std::uint16_t RunHash(const std::vector<std::uint8_t>& bytes, std::int64_t at, int run,
                               std::uint32_t factor) {
    std::uint16_t h = 0;
    for (std::int64_t k = at; k < at + run; ++k) {
      std::uint8_t b = k >= 0 && static_cast<std::size_t>(k) < bytes.size() ? bytes[k] : 0;
      h = static_cast<std::uint16_t>(h * factor + b);
    }
    return h;
  }
  // The factor to the power of the bytes after k in the goal's window, in 16 bits.
  static std::uint32_t Weight(const Goal& goal, std::int64_t k) {
    std::uint32_t w = 1;
    for (std::int64_t i = k + 1; i < goal.at + goal.run; ++i) w = (w * goal.factor) & 0xFFFF;
    return w;
  }
  bool InEarlierWindow(std::size_t g, std::int64_t k) const {
    for (std::size_t e = 0; e < g; ++e)
      if (k >= goals_[e].at && k < goals_[e].at + goals_[e].run) return true;
    return false;
  }
  // Bytes outside the sample count as fixed zeros.
  bool IsFixed(std::int64_t k) const {
    return k < 0 || static_cast<std::size_t>(k) >= bytes_.size() || fixed_[k];
  }
  std::uint8_t Byte(std::int64_t k) const {
    return k < 0 || static_cast<std::size_t>(k) >= bytes_.size() ? 0 : bytes_[k];
  }

  // Chooses the free bytes of the window at `at` so that it hashes to want:
  // every free byte, from the highest weight down, takes as much of what is
  // still missing as it can carry. The bytes chosen stay fixed.
  bool SolveWindow(std::int64_t at, int run, std::uint32_t factor, std::uint16_t want) {
    std::uint32_t weights[16];
    std::uint32_t w = 1;
    for (int i = run - 1; i >= 0; --i, w *= factor) weights[i] = w & 0xFFFF;
    std::uint32_t fixed_part = 0;
    for (int i = 0; i < run; ++i)
      if (IsFixed(at + i)) fixed_part += weights[i] * Byte(at + i);
    std::uint32_t missing = (want - fixed_part) & 0xFFFF;
    for (int i = 0; i < run; ++i) {
      if (IsFixed(at + i) || weights[i] == 0) continue;
      std::uint32_t b = std::min<std::uint32_t>(255, missing / weights[i]);
      missing -= b * weights[i];
      Set(at + i, static_cast<std::uint8_t>(b));
    }
    return missing == 0;
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<bool> fixed_;
  std::vector<Goal> goals_;
};

// The bytes of hexadecimal digit pairs, as the detectors write their
// patterns; spaces between the pairs only group them for reading
// ("E8 00 00 5D"). Anything else fails the test.
inline std::string ParseHex(std::string_view hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' && high < 0) continue;
    int d = digit(c);
    if (d < 0) {
      ADD_FAILURE() << "not a hexadecimal pair in \"" << hex << "\"";
      return out;
    }
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "odd number of hexadecimal digits in \"" << hex << "\"";
  return out;
}

inline CraftedSample& CraftedSample::Hex(std::int64_t at, std::string_view hex) {
  for (char b : ParseHex(hex)) Set(at++, static_cast<std::uint8_t>(b));
  return *this;
}

// Writes bytes into sample from offset at on, for tests that build a sample
// in place; the other bytes stay as they are. A byte outside the sample
// fails the test and is not written.
template <typename Bytes>
void Put(Sample& sample, std::int64_t at, const Bytes& bytes) {
  for (auto b : bytes) {
    if (at < 0 || at >= kSampleSize) {
      ADD_FAILURE() << "byte placed outside the sample at " << at;
      return;
    }
    sample.bytes[at++] = static_cast<std::uint8_t>(b);
  }
}
inline void Put(Sample& sample, std::int64_t at, std::initializer_list<int> bytes) {
  Put<std::initializer_list<int>>(sample, at, bytes);
}

// Hexadecimal bytes placed at an offset, for tables of cases.
struct Placed {
  std::int64_t at;
  std::string_view hex;
};

// A sample of length bytes that holds only the placed parts; every other
// byte is zero.
inline CraftedSample PlacedSample(const std::vector<Placed>& parts,
                                  std::size_t length = kSampleSize) {
  CraftedSample s(length);
  for (const Placed& p : parts) s.Hex(p.at, p.hex);
  return s;
}

// Runs the program on one file with -file= (and -heur when asked) and
// returns the verdict its log gives that file, empty when it names nothing.
inline std::string ProgramVerdict(const TempDir& dir, const std::string& name,
                                  const std::string& bytes, bool heuristics) {
  std::string path = dir.Write(name, bytes);
  std::string log = dir / "scan.log";
  std::remove(log.c_str());
  RunOptions o = ScanRunOptions(dir);
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  std::vector<std::string> args = {"-file=" + path, "-stdout", "-log=" + log};
  if (heuristics) args.push_back("-heur");
  Run(args, o);
  std::string text = ReadFile(log);
  std::string key = path + "\t";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find('\n', at) - at);
}

}  // namespace varnox::testing

#endif  // VARNOX_TESTING_CRAFTED_SAMPLE_H_
