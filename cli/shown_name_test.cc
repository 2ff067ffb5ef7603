// How names are shown on the console and in the log: which bytes and characters are escaped, and how a shortened path is cut.
#include <gtest/gtest.h>

#include <string>

#include "report/json_text.h"
#include "report/shown_name.h"

namespace varnox {
namespace {

// String literals are split where a hex escape would swallow the next
// letter ("\xae" "gpj").
TEST(ShownName, EscapesControlsAndPassesCharacters) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      // Plain names and the escapes below 32, 127 and the backslash.
      {"plain name.com", "plain name.com"},
      {"a\\b", "a\\\\b"},
      {"\n\t\r\x1b[2J\x7f", "\\n\\t\\r\\x1b[2J\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // Raw bytes 0x80 to 0x9F of no UTF-8 character: C1 controls.
      {"\x80", "\\x80"},
      {"\x9b" "2J", "\\x9b2J"},
      {"a\x9f" "b", "a\\x9fb"},
      {"\x85\x8d\x90\x9d", "\\x85\\x8d\\x90\\x9d"},
      // Latin-1 names: bytes from 0xA0 stay as they are, a C1 among them not.
      {"\xe4\xf6\xfc.com", "\xe4\xf6\xfc.com"},
      {"\xe4\xf6\xfc\x81.com", "\xe4\xf6\xfc\\x81.com"},
      {"\xa0\xbf\xff\xfe", "\xa0\xbf\xff\xfe"},
      // C1 controls written in UTF-8.
      {"\xc2\x80", "\\u0080"},
      {"\xc2\x85" "next", "\\u0085next"},
      {"\xc2\x9b" "2J", "\\u009b2J"},
      {"\xc2\x9f", "\\u009f"},
      // The bidirectional controls; their neighbours are ordinary characters.
      {"evil\xe2\x80\xae" "gpj.exe", "evil\\u202egpj.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6" "x" "\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066x\\u2067\\u2068\\u2069"},
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // The invisible direction marks, which turn neutral neighbours such as
      // "." around; the joiner before them and the hyphen after pass.
      {"photo\xe2\x80\x8f.exe.jpg", "photo\\u200f.exe.jpg"},
      {"\xe2\x80\x8e" "a" "\xd8\x9c", "\\u200ea\\u061c"},
      {"\xe2\x80\x8d\xe2\x80\x90\xd8\x9b", "\xe2\x80\x8d\xe2\x80\x90\xd8\x9b"},
      // Other valid UTF-8 passes whole, even where its continuation bytes
      // lie between 0x80 and 0x9F: no-break space, umlaut, CJK, an emoji.
      {"\xc2\xa0", "\xc2\xa0"},
      {"M\xc3\xbc" "ller.doc", "M\xc3\xbc" "ller.doc"},
      {"\xe4\xb8\x9b\xe4\xb8\x80.txt", "\xe4\xb8\x9b\xe4\xb8\x80.txt"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      // Broken sequences are bytes again: the lead passes, a C1 after it
      // is escaped (overlong forms, a surrogate, a cut-off character).
      {"\xc0\x80", "\xc0\\x80"},
      {"\xe0\x82\x85", "\xe0\\x82\\x85"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},
      {"\xe2\x80", "\xe2\\x80"},
      {"\xe2\x80" "A", "\xe2\\x80A"},
      {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      // A name cannot forge an escape: its own backslash is doubled.
      {"\\u202e\\x9b", "\\\\u202e\\\\x9b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

// Whatever two bytes a name holds, the shown name holds no control for a
// terminal: no byte below 32, no 127, no C1 character, and a byte from 0x80
// to 0x9F only inside a character.
TEST(ShownName, EveryPairOfBytesComesOutHarmless) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string name = {static_cast<char>(a), static_cast<char>(b)};
      std::string shown = ShownName(name);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        ASSERT_TRUE(c >= 32 && c != 127) << a << " " << b;
        if (c >= 0x80 && c <= 0x9f) {
          ASSERT_GT(i, 0u) << a << " " << b;
          unsigned char lead = static_cast<unsigned char>(shown[i - 1]);
          ASSERT_TRUE(lead >= 0xc3 && lead <= 0xdf) << a << " " << b;
        }
      }
    }
  }
}

// A path shortened for a report line keeps its characters whole: the tail
// never starts with the continuation bytes of a character cut in two.
TEST(ShownName, ShortenedPathStartsItsTailOnACharacter) {
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xe4\xb8\x9b";  // U+4E1B, ends in 0x9B
  // The tail's first byte is the last, the first and the second of a character.
  for (std::string path : {"/tmp/" + cjk, "/tmp/" + cjk + "a", "/tmp/" + cjk + "ab"}) {
    Str255 shown = ShortenPath(ShownName(path), 45);
    EXPECT_TRUE(IsValidUtf8(shown.view().substr(3))) << path;
    EXPECT_LE(shown.size(), 45u);
    EXPECT_GE(shown.size(), 42u);
    EXPECT_EQ(shown.view().substr(0, 5), "/tm..");
    EXPECT_EQ(shown.view().substr(5, 3), "\xe4\xb8\x9b");
  }
  // The escapes count as the shown text: the cut is made in them, not in
  // the raw name, and ASCII keeps its exact width.
  std::string c1;
  for (int i = 0; i < 30; ++i) c1 += "\x9b";
  Str255 shown = ShortenPath(ShownName("/tmp/" + c1), 45);
  EXPECT_EQ(shown.size(), 45u);
  EXPECT_EQ(shown.view().find('\x9b'), std::string_view::npos);
}

}  // namespace
}  // namespace varnox
