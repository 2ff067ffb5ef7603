// The triple skim: its choice of three bytes, and its vector search against a byte-by-byte one and a plain search.
#include "script/line_triples.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace varnox {
namespace {

TEST(TextTriple, TakesTheFirstRunWithTheFewestLetters) {
  struct Case {
    TextTriple triple;
    std::string_view expected;
  };
  constexpr Case kCases[] = {
      {TextTriple::Of("[SCRIPT]"), "[SC"},
      {TextTriple::Of("CTTYNUL"), "CTT"},  // letters only: the first run
      {TextTriple::Of("COPY/Y%0C\\"), "/Y%"},
      {TextTriple::Of("COPYC\\MIRC\\DOWNLOAD"), "YC\\"},
      {TextTriple::Of("ON1"), "ON1"},
  };
  for (const Case& c : kCases) {
    std::string got{static_cast<char>(c.triple.a), static_cast<char>(c.triple.b),
                    static_cast<char>(c.triple.c)};
    EXPECT_EQ(got, c.expected);
  }
}

// Random lines of every length up to a full one, drawn from few byte
// values so that the triples stand often, with a triple now and then
// planted at the very start or end: the vector search, the byte-by-byte
// one and a plain search of every triple agree on every line.
TEST(TripleSkim, VectorSearchFindsWhatAPlainSearchFinds) {
  constexpr TextTriple kTriples[] = {TextTriple::Of("[SC"), TextTriple::Of("ON1"),
                                     TextTriple::Of("Y%0"), TextTriple::Of("@EC"),
                                     TextTriple::Of("CTT")};
  const std::string alphabet = "[SCON1Y%0@ETx";
  std::mt19937 random(53);
  int held = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string line(random() % 256, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    const TextTriple& planted = kTriples[random() % std::size(kTriples)];
    if (line.size() >= 3 && round % 7 == 0) {
      std::size_t at = round % 14 == 0 ? 0 : line.size() - 3;
      line[at] = static_cast<char>(planted.a);
      line[at + 1] = static_cast<char>(planted.b);
      line[at + 2] = static_cast<char>(planted.c);
    }
    bool expected = false;
    for (const TextTriple& t : kTriples) {
      std::string text{static_cast<char>(t.a), static_cast<char>(t.b), static_cast<char>(t.c)};
      expected |= line.find(text) != std::string::npos;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    ASSERT_EQ(HoldsTripleOneByOne(p, line.size(), kTriples), expected) << line;
    if (HaveWideTriples()) {
      ASSERT_EQ(HoldsTripleWide(p, line.size(), kTriples), expected) << line;
    }
    held += expected;
  }
  EXPECT_GT(held, 10000);
  EXPECT_LT(held, 90000);
}

// A triple whose last byte lies one past the line is not in it, at every
// place of the 64-byte steps.
TEST(TripleSkim, NoByteAfterTheLineIsLookedAt) {
  constexpr TextTriple kTriples[] = {TextTriple::Of("[SC")};
  for (std::size_t n = 2; n <= 255; ++n) {
    std::string bytes = std::string(n - 2, 'x') + "[SC";
    EXPECT_FALSE(HoldsTriple(std::string_view(bytes.data(), n), kTriples)) << n;
    EXPECT_TRUE(HoldsTriple(std::string_view(bytes.data(), n + 1), kTriples)) << n;
  }
}

// Once a line holds a triple, the skim stays refuted.
TEST(TripleSkim, ARefutedSkimStaysRefuted) {
  constexpr TextTriple kTriples[] = {TextTriple::Of("[SCRIPT]")};
  TripleSkim skim(kTriples);
  skim.AddLine("NOTHINGHERE");
  EXPECT_TRUE(skim.Confirmed());
  skim.AddLine("XX[SCYY");
  skim.AddLine("NOTHINGHERE");
  EXPECT_TRUE(skim.refuted());
  EXPECT_FALSE(skim.Confirmed());
}

}  // namespace
}  // namespace varnox
