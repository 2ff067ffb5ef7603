// String and number helpers.
#include "text/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varnox {
namespace {

// Tests the Str255 behaviour the helpers rely on, then each helper in text.h with inputs at its
// edges: tabs on either side for the trims, the three umlaut pairs, truncated hex digits, negative
// and 64-bit FormatNum values, prefix matches of extensions, and wildcard file names. The
// FileExists test writes files into a temporary directory and removes that directory at its end.
TEST(BoundedString, CutsSilentlyAtItsMaximum) {
  BoundedString<5> s("abc");
  s += "defg";
  EXPECT_EQ(s.view(), "abcde");
  s += 'x';
  EXPECT_EQ(s.view(), "abcde");
  Str255 long_text(std::string(300, 'a'));
  EXPECT_EQ(long_text.size(), 255u);
  // Ten digits after 250 b bytes fit only five of them, so 56789 is cut and the text from index
  // 245 on reads bbbbb01234.
  EXPECT_EQ((Str255(std::string(250, 'b')) + "0123456789").view().substr(245), "bbbbb01234");
}

TEST(BoundedString, PascalPositionsCountFromOne) {
  Str255 s("ABCABC");
  // Pos answers the 1-based index of the first match, and 0 when nothing matches, the empty needle
  // included.
  EXPECT_EQ(s.Pos("BC"), 2u);
  EXPECT_EQ(s.Pos("X"), 0u);
  EXPECT_EQ(s.Pos(""), 0u);
  // Copy takes a 1-based start and a count, clamps the count at the end, and gives an empty string
  // for a start just past the end.
  EXPECT_EQ(s.Copy(4, 2), "AB");
  EXPECT_EQ(s.Copy(6, 10), "C");
  EXPECT_EQ(s.Copy(7, 1), "");
  // Delete(2, 3) removes BCA from ABCABC; Delete(3, 100) then removes everything from the third
  // byte of ABC.
  s.Delete(2, 3);
  EXPECT_EQ(s.view(), "ABC");
  s.Delete(3, 100);
  EXPECT_EQ(s.view(), "AB");
}

TEST(Trim, TabsStayOnTheLeftOnly) {
  EXPECT_EQ(TrimLeftStr("\tx"), "\tx");
  // 0xFF counts as a space on both ends, while the space after x stays because only the left end
  // is trimmed.
  EXPECT_EQ(TrimLeftStr("  \xFFx "), "x ");
  EXPECT_EQ(TrimRightStr("x\t"), "x");
  EXPECT_EQ(TrimRightStr("x \t\xFF"), "x");
  EXPECT_EQ(TrimRightStr(""), "");
}

TEST(Pad, PadsOrCuts) {
  EXPECT_EQ(PadRightStr("abc", 5).view(), "abc  ");
  EXPECT_EQ(PadRightStr("abcdef", 4).view(), "abcd");
  EXPECT_EQ(DelSpaces(" a b  c ").view(), "abc");
}

TEST(Case, OnlyAsciiAndTheThreeUmlautPairsMap) {
  // The lowercase umlauts 0x81, 0x84 and 0x94 map to 0x9A, 0x8E and 0x99.
  EXPECT_EQ(UpperStr("a\x81\x84\x94z").view(), "A\x9A\x8E\x99Z");
  EXPECT_EQ(UpperStr("\xE1").view(), "\xE1");  // sharp s stays
  EXPECT_EQ(LowerStr("\x8E\x9A\x99Q").view(), "\x84\x81\x94q");
  EXPECT_EQ(CapitalizeStr("mIRC").view(), "Mirc");
  EXPECT_EQ(CapitalizeStr("").view(), "");
}

TEST(StripNonPrintable, DropsControlHighAndColon) {
  EXPECT_EQ(StripNonPrintable("C:\\temp").view(), "C\\temp");
  EXPECT_EQ(StripNonPrintable("a\x01\x1f\x80\xffz").view(), "az");
}

TEST(HexStr, FixedDigitCount) {
  // 6699 is 0x1A2B: two digits keep only the low byte 2B, and six digits pad with zeros.
  EXPECT_EQ(HexStr(6699, 2).view(), "2B");
  EXPECT_EQ(HexStr(6699, 6).view(), "001A2B");
  EXPECT_EQ(HexStr(0xFFFFFFFFu, 8).view(), "FFFFFFFF");
  EXPECT_EQ(HexStr(0xABCDu, 10).view(), "000000ABCD");
}

// -1234 has no separator because every negative value goes through the branch below 1000;
// 5000000000 shows that the grouping goes past 32 bits.
TEST(FormatNum, Table) {
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {0, "  0"},         {5, "  5"},           {42, " 42"},
      {-5, " -5"},        {-1234, "-1234"},     {999, "999"},
      {1000, "1.000"},    {2220, "2.220"},      {10359, "10.359"},
      {1048576, "1.048.576"}, {65536, "65.536"}, {100000, "100.000"},
      {5000000000LL, "5.000.000.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNum(c.n).view(), c.text) << c.n;
}

TEST(FormatNum16, NoSpacesAnd16BitWrap) {
  EXPECT_EQ(FormatNum16(767).view(), "767");
  EXPECT_EQ(FormatNum16(8894).view(), "8.894");
  EXPECT_EQ(FormatNum16(5).view(), "5");
  // 40000 wraps to -25536 as an int16, which prints whole because negative values skip the
  // grouping.
  EXPECT_EQ(FormatNum16(static_cast<std::int16_t>(40000)).view(), "-25536");
}

TEST(Extensions, PrefixEntriesOfTheLastExtension) {
  EXPECT_TRUE(IsScriptFile("/x/readme.Htm"));
  EXPECT_TRUE(IsScriptFile("page.html"));
  EXPECT_TRUE(IsScriptFile("style.css"));
  EXPECT_FALSE(IsScriptFile("/x/file.TXT"));
  EXPECT_FALSE(IsScriptFile("/x/noext"));
  // vbs names a directory here, so the file has no extension; a.exe.bak is judged by .BAK alone.
  EXPECT_FALSE(IsScriptFile("/dir.vbs/noext"));
  EXPECT_FALSE(IsProgramFile("/x/a.exe.bak"));
  // OV is a prefix entry, so .OVL matches.
  EXPECT_TRUE(IsProgramFile("/x/a.OVL"));
  EXPECT_TRUE(IsProgramFile("/x/a.com"));
  // A name that ends in a dot has a one-byte extension, too short for any entry.
  EXPECT_FALSE(IsProgramFile("/x/a."));
}

TEST(FileExists, WildcardNamesNeverExist) {
  auto dir = std::filesystem::temp_directory_path() / "varnox_text_test";
  std::filesystem::create_directories(dir);
  // The file named a*b does exist on disk, so its false answer comes from the wildcard test alone.
  std::ofstream((dir / "a*b").string()) << "x";
  std::ofstream((dir / "plain").string()) << "x";
  EXPECT_FALSE(FileExists((dir / "a*b").string()));
  EXPECT_TRUE(FileExists((dir / "plain").string()));
  // A directory counts as existing because stat succeeds on any entry.
  EXPECT_TRUE(FileExists(dir.string()));
  EraseFile((dir / "plain").string());
  EXPECT_FALSE(FileExists((dir / "plain").string()));
  EraseFile((dir / "missing").string());  // no error escapes
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnox
