// Sparse signatures: the text form of their conditions and how they match.
#include "dos/sparse_signature.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/crafted_sample.h"
#include "dos/sample.h"

namespace varnox {
namespace {

using Kind = SparseCondition::Kind;
using testing::Put;

constexpr SparseSignature kAllForms =
    ParseSparse("all", "0=1E, 130 & F8 = B8, 4<08, 15>F7, 2 is 06 or 0E or 2E, 9!=BB, KeyK = 64749");
static_assert(kAllForms.valid && kAllForms.count == 7);

// Malformed rows never reach a table: each of these fails the build's check.
static_assert(!ParseSparse("x", "").valid);
static_assert(!ParseSparse("x", "0=1E,").valid);
static_assert(!ParseSparse("x", "0=1G").valid);
static_assert(!ParseSparse("x", "0=100").valid);       // not a byte
static_assert(!ParseSparse("x", "0 is 80").valid);     // a set of one value
static_assert(!ParseSparse("x", "0 is 1 or 2 or 3 or 4 or 5").valid);
static_assert(!ParseSparse("x", "0 & F8 = 07").valid);  // could never hold
static_assert(!ParseSparse("x", "KeyK = 65536").valid);
static_assert(!ParseSparse("x", "0=1E 1=BB").valid);
static_assert(!ParseSparse("", "0=1E").valid);

TEST(SparseSignature, ParsesEveryConditionForm) {
  const SparseCondition* c = kAllForms.conditions;
  EXPECT_EQ(c[0].kind, Kind::kEqual);
  EXPECT_EQ(c[0].offset, 0);
  EXPECT_EQ(c[0].values[0], 0x1E);
  EXPECT_EQ(c[1].kind, Kind::kMasked);
  EXPECT_EQ(c[1].offset, 130);  // offsets are decimal
  EXPECT_EQ(c[1].mask, 0xF8);
  EXPECT_EQ(c[1].values[0], 0xB8);
  EXPECT_EQ(c[2].kind, Kind::kBelow);
  EXPECT_EQ(c[2].values[0], 0x08);
  EXPECT_EQ(c[3].kind, Kind::kAbove);
  EXPECT_EQ(c[3].offset, 15);
  EXPECT_EQ(c[3].values[0], 0xF7);
  EXPECT_EQ(c[4].kind, Kind::kOneOf);
  EXPECT_EQ(c[4].count, 3);
  EXPECT_EQ(c[4].values[2], 0x2E);
  EXPECT_EQ(c[5].kind, Kind::kNotEqual);
  EXPECT_EQ(c[6].kind, Kind::kKeyK);
  EXPECT_EQ(c[6].key, 64749);  // key values are decimal
}

class SparseMatchTest : public ::testing::Test {
 protected:
  Sample sample;
};

TEST_F(SparseMatchTest, ComparisonsAreUnsignedAndMasksTakeEightValues) {
  constexpr SparseSignature s = ParseSparse("s", "0 & F8 = B8, 1<08, 2>F7, 3 is 89 or 8B, 4!=BB");
  struct Case {
    int b0, b1, b2, b3, b4;
    bool matches;
  } cases[] = {
      {0xB8, 0x00, 0xF8, 0x89, 0x00, true},
      {0xBF, 0x07, 0xFF, 0x8B, 0xBA, true},
      {0xB7, 0x00, 0xF8, 0x89, 0x00, false},  // below the masked range
      {0xC0, 0x00, 0xF8, 0x89, 0x00, false},  // above it
      {0xB8, 0x08, 0xF8, 0x89, 0x00, false},  // not below 08
      {0xB8, 0x80, 0xF8, 0x89, 0x00, false},  // 80 is not negative
      {0xB8, 0x00, 0xF7, 0x89, 0x00, false},  // not above F7
      {0xB8, 0x00, 0xF8, 0x8A, 0x00, false},
      {0xB8, 0x00, 0xF8, 0x89, 0xBB, false},
  };
  for (const Case& c : cases) {
    Put(sample, 10, {c.b0, c.b1, c.b2, c.b3, c.b4});
    EXPECT_EQ(SparseMatches(s, SamplePtr(sample, 10)), c.matches)
        << std::hex << c.b0 << " " << c.b1 << " " << c.b2 << " " << c.b3 << " " << c.b4;
  }
}

TEST_F(SparseMatchTest, KeyKHashesTheEightBytesFromStartPlusFour) {
  constexpr SparseSignature s = ParseSparse("s", "0=0E, KeyK = 4660");  // 0x1234
  Put(sample, 20, {0x0E});
  // ShiftSum8 weighs byte i of the eight by 4^(7-i): 0x1234 = 0x48 * 64 + 0x34.
  Put(sample, 24, {0, 0, 0, 0, 0x48, 0, 0, 0x34});
  EXPECT_TRUE(SparseMatches(s, SamplePtr(sample, 20)));
  sample.bytes[31] = 0x35;
  EXPECT_FALSE(SparseMatches(s, SamplePtr(sample, 20)));
}

TEST_F(SparseMatchTest, BytesOutsideTheSampleReadZero) {
  constexpr SparseSignature nonzero = ParseSparse("s", "0=00, 1=E2");
  constexpr SparseSignature below = ParseSparse("s", "1<08");
  EXPECT_FALSE(SparseMatches(nonzero, SamplePtr(sample, kSampleSize - 1)));
  EXPECT_TRUE(SparseMatches(below, SamplePtr(sample, kSampleSize - 1)));
  EXPECT_TRUE(SparseMatches(below, SamplePtr(sample, -3)));
}

// The one-byte test tried first must never turn away a match: on random
// bytes drawn from the values the signatures name, the whole match is still
// exactly every condition in turn.
TEST_F(SparseMatchTest, QuickByteTestAgreesWithTheConditionsInTurn) {
  static constexpr SparseSignature kRows[] = {
      kAllForms,
      ParseSparse("equal later", "3 is 06 or 0E, 1<08, 2=B8"),
      ParseSparse("masked only", "1>F7, 0 & F0 = B0"),
      ParseSparse("none exact", "0 is B8 or 0E, 1!=06, 2<F8"),
      ParseSparse("key only", "KeyK = 0"),
      ParseSparse("zero mask", "0 & 00 = 00, 1 is 00 or B8"),
  };
  static_assert(kRows[1].quick_offset == 2 && kRows[1].quick_mask == 0xFF);
  static_assert(kRows[2].quick_offset == 0 && kRows[2].quick_mask == 0xF0);
  static_assert(kRows[3].quick_mask == 0 && kRows[4].quick_mask == 0);
  static constexpr std::uint8_t kValues[] = {0x00, 0x06, 0x0E, 0x1E, 0xB0, 0xB8, 0xBB, 0xF8, 0xFF, 0x07};
  std::mt19937 rng(77);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 20000; ++round) {
    int at = pick(3) == 0 ? kSampleSize - 1 - pick(140) : pick(40);
    for (int i = 0; i < 140 && at + i < kSampleSize; ++i)
      sample.bytes[at + i] = kValues[pick(static_cast<int>(std::size(kValues)))];
    for (const SparseSignature& row : kRows) {
      bool all = true;
      for (std::uint8_t i = 0; i < row.count; ++i)
        all = all && ConditionHolds(row.conditions[i], SamplePtr(sample, at));
      ASSERT_EQ(SparseMatches(row, SamplePtr(sample, at)), all) << row.name << " at " << at;
    }
  }
}

}  // namespace
}  // namespace varnox
