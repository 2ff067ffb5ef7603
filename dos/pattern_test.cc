// The shift-and-add hashes and the hex pattern search.
#include "dos/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/sample.h"

namespace varnox {
namespace {

using testing::Put;

class PatternTest : public ::testing::Test {
 protected:
  Sample sample;
};

TEST_F(PatternTest, SampleReadsZeroOutsideItself) {
  std::memset(sample.bytes, 0xAA, sizeof sample.bytes);
  SamplePtr start(sample, 0);
  EXPECT_EQ(start[-1], 0);
  EXPECT_EQ(start[5000], 0xAA);
  EXPECT_EQ(start[5001], 0);
  EXPECT_EQ(start.Word(5000), 0x00AA);
  EXPECT_EQ(start.Word(-1), 0xAA00);
  SamplePtr p(sample, 1);
  EXPECT_EQ(p[-2], 0);
  EXPECT_EQ(p[-1], 0xAA);
  EXPECT_EQ((p + 4999)[1], 0);
}

TEST_F(PatternTest, ShiftSums) {
  Put(sample, 0, {1, 2, 3, 4});
  EXPECT_EQ(ShiftSum4(SamplePtr(sample, 0)), 0x1234);
  Put(sample, 10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // h = h*4 + FF over 8 bytes: 0xFF * (4^8 - 1) / 3, in 16 bits.
  EXPECT_EQ(ShiftSum8(SamplePtr(sample, 10)), static_cast<std::uint16_t>(0xFF * 21845));
  for (int i = 0; i < 16; ++i) sample.bytes[100 + i] = static_cast<std::uint8_t>(i + 1);
  std::uint32_t h = 0;
  for (int i = 0; i < 16; ++i) h = (h * 2 + i + 1) & 0xFFFF;
  EXPECT_EQ(ShiftSum16(SamplePtr(sample, 100)), h);
  // Past the end of the sample the run reads zeros.
  Put(sample, 4998, {1, 2, 3});
  EXPECT_EQ(ShiftSum4(SamplePtr(sample, 4998)), 0x1230);
}

TEST_F(PatternTest, FindsAndReportsThePositionAfterTheMatch) {
  Put(sample, 0, {0x00, 0xE2, 0xF4, 0x90});
  std::uint16_t pos = 99;
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "e2f490", 4, &pos));
  EXPECT_EQ(pos, 5);
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "E2F490", 4, &pos));
  EXPECT_EQ(pos, 5);
  // The position counts from the region, not from the sample start.
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 1), "e2f4", 4, &pos));
  EXPECT_EQ(pos, 3);
  // A mismatch leaves position 0.
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 0), "e2f491", 4, &pos));
  EXPECT_EQ(pos, 0);
}

TEST_F(PatternTest, MarkerInTheLastByteOfTheLengthIsNoCandidate) {
  Put(sample, 0, {0x11, 0x22, 0xE2});
  std::uint16_t pos = 0;
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 0), "e2", 3, &pos));
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "e2", 4, &pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 0), "11", 0, &pos));
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 0), "11", 1, &pos));
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "11", 2, &pos));
}

TEST_F(PatternTest, ComparesBeyondTheLengthButNotBeyondTheSample) {
  Put(sample, 0, {0xB4, 0x40, 0xCD, 0x21});
  std::uint16_t pos = 0;
  // Only the marker must lie inside the length.
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "b440cd21", 2, &pos));
  EXPECT_EQ(pos, 5);
  Put(sample, 4998, {0xB4, 0x40, 0xCD});
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 4998), "b440cd", 100, &pos));
  EXPECT_EQ(pos, 4);
  // A fourth byte would be offset 5001, which is no part of the sample,
  // even when the pattern wants a zero there.
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 4998), "b440cd00", 100, &pos));
  sample.Clear();
  Put(sample, 5000, {0xB4});
  EXPECT_FALSE(FindHexBytes(SamplePtr(sample, 4990), "b400", 100, &pos));
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 4990), "b4", 100, &pos));
  EXPECT_EQ(pos, 12);
}

TEST_F(PatternTest, OverlappingCandidates) {
  Put(sample, 0, {0xE8, 0xE8, 0x00, 0x00});
  std::uint16_t pos = 0;
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "e80000", 4, &pos));
  EXPECT_EQ(pos, 5);
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), "e8e8", 4, &pos));
  EXPECT_EQ(pos, 3);
}

// A built-in pattern is decoded while the program is built; one that is not
// 1 to 24 pairs of hexadecimal digits is no constant and fails the build.
TEST_F(PatternTest, PatternsThatAreNoDigitPairsDoNotBuild) {
  static_assert(HexBytes::Valid("e2") && HexBytes::Valid("E2f490") && HexBytes::Valid("09afAF"));
  static_assert(!HexBytes::Valid("e2zz"));
  static_assert(!HexBytes::Valid("e"));
  static_assert(!HexBytes::Valid("e8000"));
  static_assert(!HexBytes::Valid(""));
  static_assert(!HexBytes::Valid("e2 f4"));
  static_assert(!HexBytes::Valid("0x"));
  static_assert(HexBytes::Valid(std::string_view("000000000000000000000000000000000000000000000000")));
  static_assert(!HexBytes::Valid(std::string_view("00000000000000000000000000000000000000000000000000")));
}

// The search as its contract states it, one candidate after the other with
// nothing skipped: the measure for the fast search.
bool ReferenceFind(SamplePtr region, std::string_view hex, std::uint8_t marker,
                   std::uint16_t length, std::uint16_t* position) {
  *position = 0;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  const std::int64_t n = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t m = 0; m <= static_cast<std::int64_t>(length) - 2; ++m) {
    std::int64_t at = region.offset() + m;
    if (at < 0) continue;
    if (at >= kSampleSize) break;
    if (region.base()[at] != marker) continue;
    if (at + n > kSampleSize) return false;
    bool same = true;
    for (std::int64_t i = 0; i < n; ++i) same = same && region.base()[at + i] == bytes[i];
    if (same) {
      *position = static_cast<std::uint16_t>(m + 1 + n);
      return true;
    }
  }
  return false;
}

// Random samples over a handful of byte values, so that markers, pairs and
// whole matches are frequent; regions and lengths often sit at the ends of
// the sample.
class PatternDifferentialTest : public PatternTest {
 protected:
  std::mt19937 rng{12345};
  static constexpr std::uint8_t kAlphabet[] = {0x00, 0xB4, 0x40, 0xCD, 0x21, 0x00, 0xB4};

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::uint8_t AnyByte() { return kAlphabet[Uniform(0, std::size(kAlphabet) - 1)]; }

  // A fresh sample: mostly random letters, at times a zero tail as a short
  // file leaves it, and at times letters right up to offset 5000.
  void Refill() {
    sample.Clear();
    int used = Uniform(0, 2) == 0 ? Uniform(0, 200) : kSampleSize;
    for (int i = 0; i < used; ++i) sample.bytes[i] = AnyByte();
    for (int i = 0; i < 20; ++i) sample.bytes[kSampleSize - 1 - Uniform(0, 40)] = AnyByte();
  }
  std::int64_t AnyOffset() {
    switch (Uniform(0, 3)) {
      case 0: return Uniform(-20, 20);
      case 1: return Uniform(4970, 5010);
      case 2: return Uniform(-70000, -60000);
      default: return Uniform(-300, 5300);
    }
  }
  std::uint16_t AnyLength() {
    switch (Uniform(0, 4)) {
      case 0: return static_cast<std::uint16_t>(Uniform(0, 4));
      case 1: return static_cast<std::uint16_t>(Uniform(0, 80));
      case 2: return 65535;
      default: return static_cast<std::uint16_t>(Uniform(0, 6000));
    }
  }
};

TEST_F(PatternDifferentialTest, DecodedSearchAgreesWithTheReference) {
  struct Case {
    HexBytes bytes;
    const char* hex;
  };
  // One to six bytes of the sample's letters, so that markers, pairs and
  // whole matches are frequent.
  static constexpr Case kCases[] = {
      {"b4", "b4"},             {"00", "00"},       {"cd", "cd"},         {"21", "21"},
      {"b440", "b440"},         {"B440", "b440"},   {"b400", "b400"},     {"b40000", "b40000"},
      {"0000", "0000"},         {"00b4", "00b4"},   {"b4b4", "b4b4"},     {"2100", "2100"},
      {"b440cd21", "b440cd21"}, {"40cd21b4", "40cd21b4"}, {"b440cd2100", "b440cd2100"},
      {"cd21b440cd21", "cd21b440cd21"}, {"21212121", "21212121"}, {"000000b44000", "000000b44000"},
  };
  for (int round = 0; round < 200; ++round) {
    Refill();
    for (int i = 0; i < 200; ++i) {
      const Case& c = kCases[Uniform(0, std::size(kCases) - 1)];
      SamplePtr region(sample, AnyOffset());
      std::uint16_t length = AnyLength();
      std::uint16_t want = 7, got = 7;
      bool expected = ReferenceFind(region, c.hex, c.bytes.marker(), length, &want);
      ASSERT_EQ(FindHexBytes(region, c.bytes, length, &got), expected)
          << c.hex << " at " << region.offset() << " length " << length;
      ASSERT_EQ(got, want) << c.hex << " at " << region.offset() << " length " << length;
    }
  }
}

// Both widths of the pair scan find the first pair of a range exactly, for
// every range length around their step sizes and at every alignment.
TEST(PairScan, BothWidthsFindTheFirstPairOfTheRange) {
  std::mt19937 rng(999);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<std::uint8_t> buf(1300);
  for (int round = 0; round < 4000; ++round) {
    // Few byte values, so pairs are frequent; at times only one pair at all.
    const int values = pick(3) == 0 ? 2 : 200;
    for (std::uint8_t& b : buf) b = static_cast<std::uint8_t>(pick(values));
    const std::uint8_t a = static_cast<std::uint8_t>(pick(2)), b = static_cast<std::uint8_t>(pick(2));
    const std::int64_t lo = pick(60);
    const std::int64_t hi = std::min<std::int64_t>(lo - 1 + pick(1100), 1200);
    if (pick(2) == 0) {  // one pair planted in or just beyond the range
      const int at = static_cast<int>(lo) + pick(static_cast<int>(hi - lo) + 3);
      buf[at] = a;
      buf[at + 1] = b;
    }
    std::int64_t want = -1;
    for (std::int64_t i = lo; i <= hi && want < 0; ++i)
      if (buf[i] == a && buf[i + 1] == b) want = i;
    for (int width : {16, 32, 64})
      ASSERT_EQ(pattern_internal::FindPairScan(width, buf.data(), lo, hi, a, b), want)
          << "width " << width << ": " << lo << " " << hi;
  }
}

// The scan for a byte after any of three finds the first such place of the
// range, clipped to the sample, as a byte-by-byte look does.
TEST(PairScan, ByteAfterAnyOfThreeIsTheFirstOfTheRange) {
  static constexpr std::uint8_t kFirsts[3] = {')', '*', '?'};
  static constexpr std::uint8_t kValues[] = {')', '*', '?', '.', 'a', 0};
  std::mt19937 rng(31337);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Sample sample;
  for (int round = 0; round < 3000; ++round) {
    sample.Clear();
    const bool dense = pick(2) == 0;
    for (int k = dense ? kSampleSize : pick(6); k > 0; --k)
      sample.bytes[dense ? k - 1 : pick(kSampleSize)] = kValues[pick(dense ? 6 : 4)];
    const std::int64_t lo = pick(3) == 0 ? pick(40) - 20 : pick(kSampleSize + 20) - 10;
    const std::int64_t hi = pick(3) == 0 ? kSampleSize - 10 + pick(20) : lo + pick(300) - 5;
    std::int64_t want = -1;
    for (std::int64_t i = std::max<std::int64_t>(lo, 0); i <= hi && i + 1 < kSampleSize; ++i) {
      const std::uint8_t b = sample.bytes[i];
      if ((b == ')' || b == '*' || b == '?') && sample.bytes[i + 1] == '.') {
        want = i;
        break;
      }
    }
    ASSERT_EQ(FindAfterAnyOf(sample.bytes, lo, hi, kFirsts, '.'), want) << lo << " " << hi;
    ASSERT_EQ(pattern_internal::FindAfterAnyOfNarrowScan(sample.bytes, lo, hi, kFirsts, '.'), want)
        << lo << " " << hi;
  }
}

// A shared pass must answer every search exactly as the search alone does:
// inside its range, across its edges, past its capacity, and for patterns
// that begin with another pair.
TEST_F(PatternDifferentialTest, SharedPairHitsAgreeWithTheDecodedSearch) {
  struct Case {
    HexBytes bytes;
    const char* hex;
  };
  static constexpr Case kCases[] = {
      {"b440", "b440"},     {"b440cd21", "b440cd21"}, {"b44000", "b44000"},
      {"b440b440", "b440b440"}, {"b400", "b400"},       {"40cd", "40cd"},
      {"cd21", "cd21"},     {"cd21b4", "cd21b4"},     {"0000", "0000"},
  };
  static constexpr std::uint8_t kPairs[][2] = {{0xB4, 0x40}, {0xCD, 0x21}, {0x00, 0x00}};
  for (int round = 0; round < 400; ++round) {
    if (Uniform(0, 1) == 0) {
      Refill();
    } else {
      // Sparse: a few pieces of the patterns in zeros, so the hits fit.
      sample.Clear();
      for (int k = Uniform(0, 12); k > 0; --k) {
        const Case& c = kCases[Uniform(0, std::size(kCases) - 1)];
        int at = Uniform(0, 2) == 0 ? Uniform(4980, 5000) : Uniform(0, 5000);
        for (int i = 0; i < c.bytes.size() && at + i < kSampleSize; ++i)
          sample.bytes[at + i] = c.bytes.data()[i];
      }
    }
    const auto& pair = kPairs[Uniform(0, std::size(kPairs) - 1)];
    SamplePtr outer(sample, Uniform(0, 3) == 0 ? AnyOffset() : Uniform(-5, 20));
    std::uint16_t outer_length = AnyLength();
    PairHits hits(outer, outer_length, pair[0], pair[1]);
    for (int i = 0; i < 100; ++i) {
      const Case& c = kCases[Uniform(0, std::size(kCases) - 1)];
      SamplePtr region = Uniform(0, 4) == 0 ? SamplePtr(sample, AnyOffset()) : outer + Uniform(-3, 400);
      std::uint16_t length =
          Uniform(0, 2) == 0 ? AnyLength()
                             : static_cast<std::uint16_t>(std::max<std::int64_t>(
                                   0, outer_length - (region.offset() - outer.offset()) + Uniform(-3, 2)));
      std::uint16_t want = 7, got = 7, plain = 7;
      bool expected = ReferenceFind(region, c.hex, c.bytes.marker(), length, &want);
      ASSERT_EQ(FindHexBytes(region, c.bytes, length, &plain), expected);
      ASSERT_EQ(hits.Find(region, c.bytes, length, &got), expected)
          << c.hex << " at " << region.offset() << " length " << length << " outer "
          << outer.offset() << " " << outer_length;
      ASSERT_EQ(got, want) << c.hex << " at " << region.offset() << " length " << length;
      ASSERT_EQ(plain, want);
    }
  }
}

TEST_F(PatternTest, DecodedPatternKeepsItsBytesAndMarker) {
  constexpr HexBytes kOpen("B8023d");
  static_assert(kOpen.size() == 3 && kOpen.marker() == 0xB8 && kOpen.data()[2] == 0x3D);
  // A match found only past the 64-byte steps of the scan, and one in the
  // very first step, both in a long region.
  Put(sample, 4000, {0xB8, 0x02, 0x3D});
  std::uint16_t pos = 0;
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), kOpen, 5000, &pos));
  EXPECT_EQ(pos, 4004);
  Put(sample, 3, {0xB8, 0x02, 0x3D});
  EXPECT_TRUE(FindHexBytes(SamplePtr(sample, 0), kOpen, 5000, &pos));
  EXPECT_EQ(pos, 7);
}

}  // namespace
}  // namespace varnox
