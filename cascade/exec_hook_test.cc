// The exec-hook sub-table: the code after each "cmp ax,4B00h / je" named by
// its hashes, end and blank rows, fallbacks and the heuristic name.
#include "cascade/exec_hook.h"

#include <gtest/gtest.h>

#include "cascade/hook_code.h"
#include "testing/crafted_sample.h"

namespace varnox {
namespace {

using testing::CraftedSample;

constexpr char kCompare[] = "3d004b74";  // cmp ax,4B00h / je

// A compare at offset at whose following code hashes to (h16, h8).
void PutCompare(CraftedSample& code, std::int32_t at, std::uint16_t h16, std::uint16_t h8) {
  code.Hex(at, kCompare);
  ASSERT_TRUE(code.Forward(at + 4, h16, h8));
}

std::string Detect(const CraftedSample& code, bool heuristics, std::uint16_t length = 300) {
  Sample sample;
  code.Load(sample, length);
  return DetectExecHook(SamplePtr(sample, 0), static_cast<std::uint16_t>(length - 24), heuristics).str();
}

TEST(ExecHook, RowsAnyRowsFallbacksAndBlankRows) {
  struct Case { std::uint16_t h16, h8; const char* want; } cases[] = {
      {0x02B8, 0x6A26, "A0B3"},          {0xFFE5, 0xA369, "Rajaat"},
      {0x16F7, 0x0000, "Storm"},         {0x16F7, 0xBEEF, "Storm"},
      {0xD961, 0x1234, "Annihilator"},   {0x439D, 0x0042, "MMIR.Invisible Evil"},
      {0x5B4E, 0x7777, "Scitzo"},        {0x7B7E, 0x0101, "MMIR.Unknown Enemy.A"},
      {0x3F27, 0x13FC, "_Antra"},        {0x3F27, 0x13FD, "4On"},
      {0x3F27, 0x13FE, "4On.unk"},       {0x83D5, 0xCD26, "Leech"},
      {0x83D5, 0xE216, "Leech.InsReal"}, {0x83D5, 0x0000, "Leech.???"},
      {0x4782, 0x5A4F, "["},             {0x52AA, 0x40EE, "["},
      {0x8F66, 0x1759, " "},             {0x2D5B, 0xF3E7, " "},
      {0x395B, 0xF3E7, " "},             {0x755B, 0xF3E7, " "},
      {0x915B, 0xF3E7, " "},             {0xD95B, 0xF3E7, " "},
      {0xF95B, 0xF3E7, " "},
  };
  for (const Case& c : cases) {
    for (bool heuristics : {false, true}) {
      CraftedSample code;
      PutCompare(code, 10, c.h16, c.h8);
      EXPECT_EQ(Detect(code, heuristics), c.want) << std::hex << c.h16 << "-" << c.h8;
    }
  }
}

// Zero bytes after the compare and the second end row stop the search at once:
// neither a heuristic name nor a later compare.
TEST(ExecHook, EndRowsStopTheSearch) {
  for (std::uint16_t h16 : {0x0000, 0xF67D}) {
    CraftedSample code;
    PutCompare(code, 0, h16, h16 == 0 ? 0x0000 : 0x54BC);
    PutCompare(code, 100, 0x16F7, 0x0000);
    EXPECT_EQ(Detect(code, false), "") << std::hex << h16;
    EXPECT_EQ(Detect(code, true), "") << std::hex << h16;
  }
}

// Code that no row names: the heuristic name under the flag (later compares
// are not looked at), else the next compare, hashed at its own anchor.
TEST(ExecHook, UnnamedCodeGivesTheHeuristicNameOrTheNextMatch) {
  struct Case { std::uint16_t h16, h8; const char* heuristic; } cases[] = {
      {0x1234, 0xABCD, "Type_Exec1a.1234-ABCD"},  // unlisted hash16
      {0x02B8, 0x0001, "Type_Exec1a.02B8-0001"},  // listed, no row, no fallback
      {0xF67D, 0x54BD, "Type_Exec1a.F67D-54BD"},  // beside an end row
  };
  for (const Case& c : cases) {
    CraftedSample code;
    PutCompare(code, 3, c.h16, c.h8);
    PutCompare(code, 200, 0x83D5, 0xCD26);
    EXPECT_EQ(Detect(code, true), c.heuristic);
    EXPECT_EQ(Detect(code, false), "Leech") << c.heuristic;
  }
}

// Every compare is hashed at its own anchor, also when compares follow one
// another closely, and the next search begins one byte after the anchor.
TEST(ExecHook, SeveralComparesAreEachHashedAtTheirAnchor) {
  CraftedSample code;
  PutCompare(code, 0, 0x1111, 0x2222);
  PutCompare(code, 27, 0x3333, 0x4444);
  PutCompare(code, 54, 0xFFE5, 0xA369);
  EXPECT_EQ(Detect(code, false), "Rajaat");
  EXPECT_EQ(Detect(code, true), "Type_Exec1a.1111-2222");
}

// The window of a search from start is search_length - start - 1, and the
// last byte of a window is never a marker: a compare counts when it begins
// at search_length - 3 at most.
TEST(ExecHook, CompareMustBeginInsideTheSearchLength) {
  for (std::int32_t at : {97, 98}) {
    CraftedSample code;
    PutCompare(code, at, 0x16F7, 0x0000);
    EXPECT_EQ(Detect(code, false, 124), at == 97 ? "Storm" : "") << at;  // search length 100
  }
  // The smallest sample: search length 4 leaves room for a compare at 0 or 1.
  for (std::int32_t at : {1, 2}) {
    CraftedSample code;
    PutCompare(code, at, 0x16F7, 0x0000);
    EXPECT_EQ(Detect(code, false, 28), at == 1 ? "Storm" : "") << at;
  }
}

TEST(ExecHook, NoCompareNoName) {
  CraftedSample code;
  code.Hex(5, "3d004b75").Hex(20, "3d004a74").Hex(40, "3d00");
  EXPECT_EQ(Detect(code, true), "");
  // The same sample with a search length of 0.
  Sample sample;
  code.Load(sample, 300);
  EXPECT_EQ(DetectExecHook(SamplePtr(sample, 0), 0, true).str(), "");
}

// In the cascade: "[" is the verdict, a blank row ends it with nothing, and
// either way the cascade's own searches do not run.
TEST(ExecHook, CascadeTakesItsResultFirst) {
  struct Case { std::uint16_t h16, h8; const char* want; } cases[] = {
      {0x52AA, 0x40EE, "["}, {0x8F66, 0x1759, ""}, {0x16F7, 0x0000, "Storm"},
      {0x0000, 0x0000, "Jerusalem"},  // an end row lets the cascade go on
  };
  for (const Case& c : cases) {
    CraftedSample code;
    PutCompare(code, 0, c.h16, c.h8);
    code.Hex(100, "3d004b75");  // cmp ax,4B00h / jne
    ASSERT_TRUE(code.Forward(104, 0x2DF0, 0xC478));
    Sample sample;
    code.Load(sample, 300);
    EXPECT_EQ(DetectHookCode(SamplePtr(sample, 0), 300, true).str(), c.want) << std::hex << c.h16;
  }
}

}  // namespace
}  // namespace varnox
