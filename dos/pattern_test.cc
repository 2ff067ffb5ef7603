// The shift-and-add hashes and the hex pattern search.
#include "dos/pattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace varnox {
namespace {

void Put(std::int64_t at, std::initializer_list<int> bytes) {
  for (int b : bytes) EntrySample[at++] = static_cast<std::uint8_t>(b);
}

class PatternTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearSample(); }
};

TEST_F(PatternTest, SampleReadsZeroOutsideItself) {
  std::memset(EntrySample, 0xAA, sizeof EntrySample);
  EXPECT_EQ(SampleByte(-1), 0);
  EXPECT_EQ(SampleByte(5000), 0xAA);
  EXPECT_EQ(SampleByte(5001), 0);
  EXPECT_EQ(SampleWord(5000), 0x00AA);
  EXPECT_EQ(SampleWord(-1), 0xAA00);
  SamplePtr p(1);
  EXPECT_EQ(p[-2], 0);
  EXPECT_EQ(p[-1], 0xAA);
  EXPECT_EQ((p + 4999)[1], 0);
}

TEST_F(PatternTest, ShiftSums) {
  Put(0, {1, 2, 3, 4});
  EXPECT_EQ(ShiftSum4(SamplePtr(0)), 0x1234);
  Put(10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // h = h*4 + FF over 8 bytes: 0xFF * (4^8 - 1) / 3, in 16 bits.
  EXPECT_EQ(ShiftSum8(SamplePtr(10)), static_cast<std::uint16_t>(0xFF * 21845));
  for (int i = 0; i < 16; ++i) EntrySample[100 + i] = static_cast<std::uint8_t>(i + 1);
  std::uint32_t h = 0;
  for (int i = 0; i < 16; ++i) h = (h * 2 + i + 1) & 0xFFFF;
  EXPECT_EQ(ShiftSum16(SamplePtr(100)), h);
  // Past the end of the sample the run reads zeros.
  Put(4998, {1, 2, 3});
  EXPECT_EQ(ShiftSum4(SamplePtr(4998)), 0x1230);
}

TEST_F(PatternTest, FindsAndReportsThePositionAfterTheMatch) {
  Put(0, {0x00, 0xE2, 0xF4, 0x90});
  std::uint16_t pos = 99;
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "e2f490", 0xE2, 4, &pos));
  EXPECT_EQ(pos, 5);
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "E2F490", 0xE2, 4, &pos));
  EXPECT_EQ(pos, 5);
  // The position counts from the region, not from the sample start.
  EXPECT_TRUE(FindHexPattern(SamplePtr(1), "e2f4", 0xE2, 4, &pos));
  EXPECT_EQ(pos, 3);
  // A mismatch leaves position 0.
  EXPECT_FALSE(FindHexPattern(SamplePtr(0), "e2f491", 0xE2, 4, &pos));
  EXPECT_EQ(pos, 0);
}

TEST_F(PatternTest, MarkerInTheLastByteOfTheLengthIsNoCandidate) {
  Put(0, {0x11, 0x22, 0xE2});
  std::uint16_t pos = 0;
  EXPECT_FALSE(FindHexPattern(SamplePtr(0), "e2", 0xE2, 3, &pos));
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "e2", 0xE2, 4, &pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(FindHexPattern(SamplePtr(0), "", 0xE2, 3, &pos));
  EXPECT_FALSE(FindHexPattern(SamplePtr(0), "", 0x11, 0, &pos));
}

TEST_F(PatternTest, ComparesBeyondTheLengthButNotBeyondTheSample) {
  Put(0, {0xB4, 0x40, 0xCD, 0x21});
  std::uint16_t pos = 0;
  // Only the marker must lie inside the length.
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "b440cd21", 0xB4, 2, &pos));
  EXPECT_EQ(pos, 5);
  Put(4998, {0xB4, 0x40, 0xCD});
  EXPECT_TRUE(FindHexPattern(SamplePtr(4998), "b440cd", 0xB4, 100, &pos));
  EXPECT_EQ(pos, 4);
  // A fourth byte would be offset 5001, which is no part of the sample,
  // even when the pattern wants a zero there.
  EXPECT_FALSE(FindHexPattern(SamplePtr(4998), "b440cd00", 0xB4, 100, &pos));
  ClearSample();
  Put(5000, {0xB4});
  EXPECT_FALSE(FindHexPattern(SamplePtr(4990), "b400", 0xB4, 100, &pos));
  EXPECT_TRUE(FindHexPattern(SamplePtr(4990), "b4", 0xB4, 100, &pos));
  EXPECT_EQ(pos, 12);
}

TEST_F(PatternTest, OverlappingCandidatesAndOddLengths) {
  Put(0, {0xE8, 0xE8, 0x00, 0x00});
  std::uint16_t pos = 0;
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "e80000", 0xE8, 4, &pos));
  EXPECT_EQ(pos, 5);
  // An empty pattern stops at the marker; a lone digit decodes to no bytes.
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "", 0xE8, 4, &pos));
  EXPECT_EQ(pos, 1);
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "e", 0xE8, 4, &pos));
  EXPECT_EQ(pos, 2);
  // The trailing digit of "e8000" is ignored.
  EXPECT_TRUE(FindHexPattern(SamplePtr(0), "e8000", 0xE8, 4, &pos));
  EXPECT_EQ(pos, 4);
}

TEST_F(PatternTest, BadPairIsDecodedOnlyWhenAMarkerIsFound) {
  std::uint16_t pos = 0;
  EXPECT_FALSE(FindHexPattern(SamplePtr(0), "e2zz", 0xE2, 100, &pos));
  Put(10, {0xE2});
  std::string out = (std::filesystem::temp_directory_path() /
                     ("varnox_pattern_" + std::to_string(getpid()))).string();
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        FindHexPattern(SamplePtr(0), "e2zz", 0xE2, 100, &pos);
      },
      ::testing::ExitedWithCode(2), "");
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Constant: Internal error (val)\n");
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace varnox
