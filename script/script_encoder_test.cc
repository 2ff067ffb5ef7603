// Script Encoder decoding.
#include "script/script_encoder.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace varnox {
namespace {

// Bytes from a hex dump in the "0000: 23 40 7E" form; offsets are skipped.
std::string FromDump(const std::string& dump) {
  // Each line with a colon contributes the whitespace-separated tokens after it, each read as one
  // hex byte; a line without a colon, such as the empty line that opens each raw string below,
  // adds nothing.
  std::string bytes;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream pairs(line.substr(colon + 1));
    // std::stoi with base 16 throws on a token that is not hex, so a mistyped dump fails the test
    // instead of silently losing a byte.
    for (std::string pair; pairs >> pair;)
      bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  }
  return bytes;
}

// The body of a block: after the 12-byte header, L characters long.
std::string Body(const std::string& block, std::size_t length) {
  // substr throws std::out_of_range when block is shorter than 12 bytes, and clips length when it
  // runs past the end, so the size assertions in the tests guard the slice.
  return block.substr(12, length);
}

TEST(ScriptEncoder, ShortVbscriptBlock) {
  std::string block = FromDump(R"(
0000: 23 40 7E 5E 44 67 41 41 41 41 3D 3D 5C 6B 6F 24
0010: 4B 36 2C 4A 43 7F 56 5E 47 4A 71 41 51 41 41 41
0020: 3D 3D 5E 23 7E 40)");
  // 38 = 12 header bytes + 14 body bytes + 12 trailing bytes; the trailing bytes never reach the
  // decoder.
  ASSERT_EQ(block.size(), 38u);
  EXPECT_EQ(DecodeScriptBody(Body(block, 14)), "MsgBox \"Hello\"");
}

TEST(ScriptEncoder, EscapePairsForLineBreaksAndAngleBrackets) {
  std::string block = FromDump(R"(
0000: 23 40 7E 5E 52 51 41 41 41 41 3D 3D 2D 6D 44 7E
0010: 73 58 7C 3A 2F 54 50 7B 7E 4A 3A 2B 64 59 62 78
0020: 4C 7E 40 21 46 40 2A 40 21 2B 40 2A 40 21 26 40
0030: 2A 65 45 49 40 23 40 26 40 23 40 26 7F 6A 6D 2E
0040: 72 61 59 20 32 31 34 57 76 3A 7A 6D 73 2F 6F 62
0050: 49 30 78 45 41 41 41 3D 3D 5E 23 7E 40)");
  // 93 = 12 + 69 + 12: the header, the body handed to the decoder, and the trailing bytes left
  // out.
  ASSERT_EQ(block.size(), 93u);
  EXPECT_EQ(DecodeScriptBody(Body(block, 69)),
            "var my_msg = \"Testing <1><2><3>!\";\r\n\r\nWScript.Echo(my_msg);");
}

TEST(ScriptEncoder, PatternWrapsSeveralTimes) {
  std::string block = FromDump(R"(
0000: 23 40 7E 5E 79 67 41 41 41 41 3D 3D 57 21 78 5E
0010: 44 6B 4B 78 50 66 7B 6B 6E 78 39 60 3B 44 5E 23
0020: 60 72 36 60 45 4D 73 50 7B 27 50 72 45 7E 75 2D
0030: 50 09 6C 2D 6B 4C 43 44 57 2E 52 6D 32 77 6A 2B
0040: 2E 64 62 57 78 20 68 6D 59 5E 74 76 26 74 3F 28
0050: 41 50 6C 2D 52 5A 7A 2A 62 50 4D 2B 4F 45 4D 78
0060: 49 3B 4D 56 50 7B 7E 45 4D 56 52 4D 6E 32 56 6D
0070: 6D 7F 60 26 2D 76 26 54 7E 45 2D 27 76 4A 2A 69
0080: 2D 43 4D 50 59 43 2E 54 2B 4F 7B 6B 4F 4D 50 78
0090: 2C 4A 37 6C 44 2C 77 62 5E 7B 4B 34 25 50 7B 50
00A0: 55 6E 53 50 71 73 43 6F 7F 60 23 70 32 72 6D 7C
00B0: 57 28 4C 20 2F 2E 5E 7B 42 45 5F 21 2E 56 33 4A
00C0: 76 49 72 69 2B 2D 43 5E 60 4F 6C 4D 4C 7F 59 6D
00D0: 6B 59 4D 23 69 29 4E 55 4D 41 41 41 3D 3D 5E 23
00E0: 7E 40)");
  std::string plain = FromDump(R"(
0000: 66 75 6E 63 74 69 6F 6E 20 24 5F 73 65 6E 64 28
0010: 75 72 6C 29 7B 69 66 28 75 72 6C 20 3D 3D 20 22
0020: 22 20 7C 7C 20 6E 61 76 69 67 61 74 6F 72 2E 61
0030: 70 70 56 65 72 73 69 6F 6E 2E 6D 61 74 63 68 28
0040: 2F 4D 53 49 45 20 35 5C 2E 30 2F 29 29 20 72 65
0050: 74 75 72 6E 3B 75 72 6C 20 3D 20 75 72 6C 2E 72
0060: 65 70 6C 61 63 65 28 2F 5C 27 2F 67 2C 22 5C 5C
0070: 27 22 29 3B 76 61 72 20 74 61 72 67 65 74 5F 73
0080: 74 72 20 3D 20 22 76 61 72 20 70 69 63 5F 6F 62
0090: 6A 20 3D 20 6E 65 77 20 49 6D 61 67 65 28 29 3B
00A0: 70 69 63 5F 6F 62 6A 2E 73 72 63 3D 27 22 2B 75
00B0: 72 6C 2B 22 27 3B 22 3B 65 76 61 6C 28 74 61 72
00C0: 67 65 74 5F 73 74 72 29 3B 7D)");
  // 0xE2 = 226 = 12 + 202 + 12, and the plain text is as long as the body because this body has no
  // escape pairs to shorten it.
  ASSERT_EQ(block.size(), 0xE2u);
  ASSERT_EQ(plain.size(), 202u);
  EXPECT_EQ(DecodeScriptBody(Body(block, 202)), plain);
}

TEST(ScriptEncoder, BytesFrom128UpDoNotMoveThePosition) {
  // No header here: the dump is a body by itself, so it goes to DecodeScriptBody whole.
  std::string body = FromDump(R"(
0000: 39 62 3A 7E 6B 29 2C 2F 50 7B 50 72 5E 6C 36 E9
0010: 50 43 45 2C 56 43 72 44 4A 50 45 7E 40 21 4B 33
0020: 40 2A 40 23 40 26)");
  std::string plain = FromDump(R"(
0000: 44 69 6D 20 73 3A 20 73 20 3D 20 22 63 61 66 E9
0010: 20 61 75 20 6C 61 69 74 22 20 27 20 3C 6F 6B 3E
0020: 0D 0A)");
  // The byte E9 stands at offset 0x0F in both dumps. The body is 0x26 = 38 bytes and the plain
  // text 0x22 = 34, because each of the four escape pairs yields one byte.
  EXPECT_EQ(DecodeScriptBody(body), plain);
}

TEST(ScriptEncoder, EscapePairs) {
  struct Case {
    char second;
    unsigned char plain;
  } cases[] = {{'!', '<'}, {'#', '\r'}, {'$', '@'}, {'&', '\n'}, {'*', '>'},
               // Pairs the encoder never writes keep their second byte as it is.
               {'A', 'A'}, {'@', '@'}, {'\x7F', 0x7F}};
  for (const Case& c : cases) {
    // A fresh decoder per case makes every pair start at position 0.
    ScriptDecoder decoder;
    unsigned char out = 0;
    // Feed returns false for the introducer because the decoder holds it until the second byte
    // arrives.
    EXPECT_FALSE(decoder.Feed('@', &out));
    EXPECT_EQ(decoder.position(), 0u) << "the introducer alone does not move";
    ASSERT_TRUE(decoder.Feed(static_cast<unsigned char>(c.second), &out));
    EXPECT_EQ(out, c.plain) << c.second;
    EXPECT_EQ(decoder.position(), 1u) << "a pair is one position";
  }
}

TEST(ScriptEncoder, EscapeCutOffByTheEndGivesNothing) {
  EXPECT_EQ(DecodeScriptBody("@"), "");
  // The first two bytes are the opening bytes of the first test's body; the dangling "@" only
  // drops the pair and keeps what came before it.
  EXPECT_EQ(DecodeScriptBody(std::string("\x5C\x6B@", 3)), "Ms");
}

// A typing error in the table would break one of these.
TEST(ScriptEncoder, EachColumnPermutesTheSubstitutedBytes) {
  std::set<unsigned> substituted = {0x09};
  for (unsigned c = 0x20; c < 0x80; ++c)
    if (c != 0x3C && c != 0x3E && c != 0x40) substituted.insert(c);
  // 94 = 0x09 plus the 96 bytes 0x20..0x7F, less the three excluded bytes 0x3C, 0x3E and 0x40.
  ASSERT_EQ(substituted.size(), 94u);
  // Positions 0, 1 and 2 of the pattern select columns 1, 2 and 0.
  for (unsigned position : {0u, 1u, 2u}) {
    std::set<unsigned> images;
    for (unsigned c : substituted) {
      unsigned plain = SubstituteScriptByte(static_cast<unsigned char>(c), position);
      EXPECT_NE(plain, c) << "byte " << c << " position " << position;
      EXPECT_TRUE(substituted.count(plain)) << "byte " << c << " position " << position;
      images.insert(plain);
    }
    // No byte maps to itself, each image lies in the set, and the images number 94, so each column
    // is a permutation of the set with no fixed point.
    EXPECT_EQ(images.size(), 94u) << "position " << position;
  }
  for (unsigned c = 0; c < 0x80; ++c) {
    if (substituted.count(c)) continue;
    // Bytes outside the set pass through unchanged at every one of the 64 positions.
    for (unsigned position = 0; position < 64; ++position)
      EXPECT_EQ(SubstituteScriptByte(static_cast<unsigned char>(c), position), c);
  }
}

}  // namespace
}  // namespace varnox
