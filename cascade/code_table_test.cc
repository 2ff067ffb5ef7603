// Code-table lookup: exact rows, any rows, fallbacks, blank and skip rows.
#include "cascade/code_table.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

// SortedByKey sorts these rows. Key 0x2DF0 has two exact rows and a fallback, 0xFE5E has an exact
// row and a hex fallback, and 0xF67D has an end row beside a named one.
constexpr CodeRow kRows[] = {
    CODE_ROW(0x2DF0, 0xC478, "Jerusalem")
    CODE_ROW(0x2DF0, 0xF378, "Jerusalem")
    CODE_FALLBACK(0x2DF0, "Jerusalem.?")
    CODE_ANY(0x0494, "NRLG")
    CODE_SKIP(0x0000, 0x0000)
    CODE_BLANK(0xC0D0, 0x62BB)
    CODE_ROW(0xFE5E, 0xF8E8, "Amazon")
    CODE_FALLBACK_HEX(0xFE5E, "Amazon?.[", "]")
    CODE_ROW(0x0306, 0xBA8D, "Midinfector")
    CODE_END(0xF67D, 0x54BC)
    CODE_ROW(0xF67D, 0x0001, "Other")
};
constexpr auto kTable = SortedByKey(kRows);
static_assert(CodeTableSound(kTable));
// Two exact rows that share hash16 and hash8 fail the check, even when their kinds differ.
static_assert(!CodeTableSound(SortedByKey<CodeRow, 2>({CODE_ROW(1, 2, "a") CODE_ROW(1, 2, "b")})));
static_assert(!CodeTableSound(SortedByKey<CodeRow, 2>({CODE_END(1, 2) CODE_ROW(1, 2, "b")})));

// Turns each outcome into a word. The skip and end rows have empty result text, so they need their
// own words to be told apart.
std::string Text(std::uint16_t h16, std::uint16_t h8) {
  CodeLookup found = LookupCode(kTable, h16, h8);
  if (!found.listed) return "unlisted";
  if (found.row == nullptr) return "none";
  if (found.skip()) return "skip";
  if (found.end()) return "end";
  return CodeResultText(*found.row, h8).str();
}

TEST(CodeTable, RowsAnyRowsFallbacksBlankAndSkip) {
  // For example, {0xF67D, 0x0002} gives "none": the key is listed, but no exact row matches and it
  // has no any or fallback row.
  struct Case { std::uint16_t h16, h8; const char* want; } cases[] = {
      {0x2DF0, 0xC478, "Jerusalem"}, {0x2DF0, 0xF378, "Jerusalem"}, {0x2DF0, 0x1234, "Jerusalem.?"},
      {0x0494, 0x0000, "NRLG"},      {0x0494, 0xFFFF, "NRLG"},      {0x0000, 0x0000, "skip"},
      {0x0000, 0x0001, "none"},      {0xC0D0, 0x62BB, " "},         {0xC0D0, 0x62BC, "none"},
      {0xFE5E, 0x0abc, "Amazon?.[0ABC]"}, {0xFE5E, 0xF8E8, "Amazon"}, {0x0306, 0xBA8D, "Midinfector"},
      {0xF67D, 0x54BC, "end"},       {0xF67D, 0x0001, "Other"},     {0xF67D, 0x0002, "none"},
      {0x0307, 0xBA8D, "unlisted"},  {0xFFFF, 0x0000, "unlisted"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.h16, c.h8), c.want) << std::hex << c.h16 << " " << c.h8;
}

}  // namespace
}  // namespace varnox
