// Packing and scrambling of record names.
#include "sigfiles/signame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varnox {
namespace {

std::string Decode(std::string_view line) {
  Str255 name;
  EXPECT_TRUE(DecodeSigName(line, &name)) << line;
  return name.str();
}

TEST(SigPairTable, HoldsTwentyNinePairs) {
  const auto& pairs = SigPairTable();
  EXPECT_EQ(pairs[1], "Mi");
  EXPECT_EQ(pairs[13], "c.");
  EXPECT_EQ(pairs[29], "er");
  for (int i = 1; i <= 29; ++i) EXPECT_EQ(pairs[i].size(), 2u) << i;
}

// Lines worked out by hand: byte = (k - b - 1) XOR (i XOR m).
TEST(DecodeSigName, UnscramblesByHand) {
  EXPECT_EQ(Decode("00BE"), "A");       // k 0, m 1: 0xFF - 0xBE = 0x41, XOR 0
  EXPECT_EQ(Decode("00be"), "A");       // either case
  EXPECT_EQ(Decode("00FE"), "Mi");      // 1 is the first pair
  EXPECT_EQ(Decode("10CDCE"), "AA");    // k 16, m 2: 0x0F - 0xCD = 0x42 XOR 3, 0x41 XOR 0
  EXPECT_EQ(Decode("00FF"), std::string(1, '\0'));  // 0 stands for itself
  EXPECT_EQ(Decode("00E0"), "\x1F");    // 31 is past the pairs
}

TEST(DecodeSigName, ShortAndOddLines) {
  EXPECT_EQ(Decode(""), "");
  EXPECT_EQ(Decode("4"), "");
  EXPECT_EQ(Decode("00BE7"), "A");  // a final odd digit is ignored
  EXPECT_EQ(Decode("zz"), "");      // the key pair alone is never checked
  // An unreadable key pair counts as 0.
  EXPECT_EQ(Decode("zzBE"), "A");
  EXPECT_EQ(Decode("G0BE"), "A");
}

TEST(DecodeSigName, RefusesBadNamePairs) {
  Str255 name;
  EXPECT_FALSE(DecodeSigName("00BG", &name));
  EXPECT_FALSE(DecodeSigName("00BE-1", &name));
  EXPECT_FALSE(DecodeSigName("00 E", &name));
}

// The check the parse makes of every name line answers what the decode
// would: random lines of hex digits with a stray byte here and there, of
// every length up to 255.
TEST(SigNameDecodes, AnswersAsTheDecodeDoes) {
  std::mt19937 random(20261216);
  const std::string digits = "0123456789abcdefABCDEF";
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 256, '0');
    for (char& c : line) c = digits[random() % digits.size()];
    for (int n = static_cast<int>(random() % 3); n > 0 && !line.empty(); --n)
      line[random() % line.size()] = "Gg/:@`\x80 \r"[random() % 9];
    Str255 name;
    EXPECT_EQ(SigNameDecodes(line), DecodeSigName(line, &name)) << line;
  }
}

TEST(EncodeSigName, RoundTrips) {
  const std::string names[] = {
      "",
      "Internal DB Version 3.01 # ",
      "IWorm.Generic.Dropper.Batch.Unknown",
      "VBS.LoveLetter.A",
      "Mirc.Trojan",
      std::string("\0x\x7F\xFF\x81", 5),
      std::string(126, 'x'),   // as many single bytes as a line holds
  };
  for (const std::string& name : names) {
    std::string line, error;
    ASSERT_TRUE(EncodeSigName(name, &line, &error)) << name << ": " << error;
    EXPECT_LE(line.size(), 254u);
    EXPECT_EQ(line.size() % 2, 0u);
    EXPECT_EQ(Decode(line), name);
  }
}

TEST(EncodeSigName, PacksPairs) {
  std::string line, error;
  std::string name;
  for (int i = 0; i < 126; ++i) name += "Mi";  // 252 characters, 126 pairs
  ASSERT_TRUE(EncodeSigName(name, &line, &error)) << error;
  EXPECT_EQ(line.size(), 254u);
  EXPECT_EQ(Decode(line), name);
  // "Tr" + "oj" + "an" packs to three bytes, one line of 2 + 6 digits.
  ASSERT_TRUE(EncodeSigName("Trojan", &line, &error));
  EXPECT_EQ(line.size(), 8u);
}

TEST(EncodeSigName, RefusesWhatNoLineHolds) {
  std::string line, error;
  EXPECT_FALSE(EncodeSigName(std::string(127, 'x'), &line, &error));
  EXPECT_NE(error.find("126"), std::string::npos) << error;
  EXPECT_FALSE(EncodeSigName(std::string(125, 'x') + "Mix", &line, &error));  // 127 bytes
  EXPECT_FALSE(EncodeSigName("tab\there", &line, &error));
  EXPECT_FALSE(EncodeSigName("cr\r", &line, &error));
}

}  // namespace
}  // namespace varnox
