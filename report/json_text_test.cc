// JSON strings and base64 of the machine-readable report.
#include "report/json_text.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

TEST(JsonText, EscapesControlsQuotesAndBadBytes) {
  struct Case {
    // Inputs that hold a NUL are built with an explicit length, since a string made from a C
    // literal stops at the first NUL.
    std::string in, out;
  } cases[] = {
      {"plain/path.com", "\"plain/path.com\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("new\nline\ttab\x1b\x7f", 14), "\"new\\nline\\ttab\\u001b\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\""},  // a, euro, emoji
      {"cp437 \x84.com", "\"cp437 \\ufffd.com\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},          // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},          // cut short
  };
  // Streaming c.in prints the failing input next to the mismatch.
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  EXPECT_TRUE(IsValidUtf8("\xc3\xa4 ok"));
  EXPECT_FALSE(IsValidUtf8("\x84"));
  // F4 90 80 80 has a valid shape, but it decodes to 0x110000.
  EXPECT_FALSE(IsValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

// The cases cover lengths with remainders 0, 1 and 2 when divided by three.
TEST(JsonText, Base64OfEveryRemainder) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
  // Bytes above 0x7F and NUL are encoded from their unsigned values.
  EXPECT_EQ(Base64(std::string("\xff\x00\x84", 3)), "/wCE");
}

}  // namespace
}  // namespace varnox
