// The skim's runs of four bytes: their choice, their class tables, and the vector search against a byte-by-byte one and a plain search.
#include "script/line_grams.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace varnox {
namespace {

std::string Text(TextGram g) {
  return {static_cast<char>(g.At(0)), static_cast<char>(g.At(1)), static_cast<char>(g.At(2)),
          static_cast<char>(g.At(3))};
}

TEST(TextGram, TakesTheFirstRunWithTheFewestLetters) {
  struct Case {
    TextGram gram;
    std::string_view expected;
  };
  constexpr Case kCases[] = {
      {TextGram::Of("[SCRIPT]"), "[SCR"},
      {TextGram::Of("CTTYNUL"), "CTTY"},  // letters only: the first run
      {TextGram::Of("COPY/Y%0C\\"), "/Y%0"},
      {TextGram::Of(".GETFOLDER("), ".GET"},
      {TextGram::Of("000000000000000"), "0000"},
      {TextGram::Of("WRITE"), "WRIT"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Text(c.gram), c.expected);
}

// A set of 128 runs drawn from few byte values (so that they share bytes
// and classes), and lines drawn from the same values with a run planted
// now and then at the very start or end: the vector search, the
// byte-by-byte one and a plain search of every run agree on every line,
// and every run of the set is found in a line that is that run alone.
constexpr std::string_view kAlphabet = "[SC0%.(ONEWTx";
constexpr GramSet kSet = [] {
  std::array<TextGram, GramSet::kMaxGrams> runs{};
  std::uint32_t x = 12345;
  for (TextGram& g : runs) {
    unsigned char b[4];
    for (unsigned char& c : b) {
      x = x * 1103515245u + 12345u;
      c = static_cast<unsigned char>(kAlphabet[(x >> 16) % kAlphabet.size()]);
    }
    g = TextGram{TextGram::Pack(b[0], b[1], b[2], b[3])};
  }
  return GramSet::Of(runs);
}();

TEST(GramSkim, VectorSearchFindsWhatAPlainSearchFinds) {
  for (std::size_t k = 0; k < kSet.count; ++k) {
    TextGram g{kSet.grams[k]};
    ASSERT_TRUE(HoldsGram(Text(g), kSet)) << Text(g);
    ASSERT_TRUE(HoldsGramOneByOne(reinterpret_cast<const unsigned char*>(Text(g).data()), 4, kSet));
  }
  std::mt19937 random(53);
  int held = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string line(random() % 256, ' ');
    for (char& c : line) c = kAlphabet[random() % (round % 2 == 0 ? kAlphabet.size() : 5)];
    if (line.size() >= 4 && round % 7 == 0) {
      const std::string planted = Text(TextGram{kSet.grams[random() % kSet.count]});
      line.replace(round % 14 == 0 ? 0 : line.size() - 4, 4, planted);
    }
    bool expected = false;
    for (std::size_t k = 0; k < kSet.count; ++k)
      expected |= line.find(Text(TextGram{kSet.grams[k]})) != std::string::npos;
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    ASSERT_EQ(HoldsGramOneByOne(p, line.size(), kSet), expected) << line;
    if (HaveWideGrams()) {
      ASSERT_EQ(HoldsGramWide(p, line.size(), kSet), expected) << line;
    }
    held += expected;
  }
  EXPECT_GT(held, 10000);
  EXPECT_LT(held, 90000);
}

// A run whose last byte lies one past the line is not in it, at every
// place of the 64-byte steps.
TEST(GramSkim, NoByteAfterTheLineIsLookedAt) {
  constexpr GramSet kOne = GramSet::Of(std::array{TextGram::Of("[SCR")});
  for (std::size_t n = 3; n <= 255; ++n) {
    std::string bytes = std::string(n - 3, 'x') + "[SCR";
    EXPECT_FALSE(HoldsGram(std::string_view(bytes.data(), n), kOne)) << n;
    EXPECT_TRUE(HoldsGram(std::string_view(bytes.data(), n + 1), kOne)) << n;
  }
}

// Once a line holds a run, the skim stays refuted.
TEST(GramSkim, ARefutedSkimStaysRefuted) {
  constexpr GramSet kOne = GramSet::Of(std::array{TextGram::Of("[SCRIPT]")});
  GramSkim skim(kOne);
  skim.AddLine("NOTHINGHERE");
  EXPECT_TRUE(skim.Confirmed());
  skim.AddLine("XX[SCRYY");
  skim.AddLine("NOTHINGHERE");
  EXPECT_TRUE(skim.refuted());
  EXPECT_FALSE(skim.Confirmed());
}

}  // namespace
}  // namespace varnox
