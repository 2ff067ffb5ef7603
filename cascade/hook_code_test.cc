// The entry-code pattern cascade: its five hook searches and their tables,
// the placement of the hash windows, the heuristic gates, the Finish step and
// the program's report on crafted files.
#include "cascade/hook_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cascade/boot_code.h"
#include "dos/pair_index.h"
#include "testing/crafted_sample.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CraftedSample;

// The compare of each search, by its place in the cascade.
constexpr const char* kExec1b = "3d004b75";   // cmp ax,4B00h / jne
constexpr const char* kExec2a = "80fc4b74";   // cmp ah,4Bh / je
constexpr const char* kExec2b = "80fc4b75";   // cmp ah,4Bh / jne
constexpr const char* kFClose = "80fc3e74";   // cmp ah,3Eh / je
constexpr const char* kExtFOpen = "80fc6c";   // cmp ah,6Ch

// A compare at offset at whose following code hashes to (h16, h8) at the
// anchor and 15 bytes on.
void PutHook(CraftedSample& code, std::int32_t at, const char* compare, std::uint16_t h16,
             std::uint16_t h8) {
  code.Hex(at, compare);
  ASSERT_TRUE(code.Forward(at + 4, h16, h8)) << compare;
}

// "cmp ah,6Ch" and a jump opcode at offset at: hash16 from the jump, hash8
// from the byte before the compare.
void PutExtOpen(CraftedSample& code, std::int32_t at, std::uint8_t jump, std::uint16_t h16,
                std::uint16_t h8) {
  code.Hex(at, kExtFOpen).Set(at + 3, jump);
  ASSERT_TRUE(code.Hashes(at + 3, at - 1, h16, h8));
}

std::string Detect(const CraftedSample& code, bool heuristics, std::uint16_t length = 400) {
  Sample sample;
  code.Load(sample, length);
  return DetectHookCode(SamplePtr(sample, 0), length, heuristics).str();
}

// What the cascade makes of a sub-table's name.
std::string Finished(Str255 name) {
  if (name.Contains("0000-0000") || name == " ") return "";
  return name.str();
}

struct Row {
  const char* compare;
  std::uint16_t h16, h8;
  const char* want;  // "" for a blank row
};

// Named rows, fallbacks and blank rows, whatever the flag.
TEST(HookCode, TableRowsOfTheFourForwardSearches) {
  const Row rows[] = {
      {kExec1b, 0x00F4, 0x2E7F, "TinyFam"},   {kExec1b, 0x2DF0, 0xC478, "Jerusalem"},
      {kExec1b, 0x2DF0, 0xF378, "Jerusalem"}, {kExec1b, 0x2DF0, 0x1234, "Jerusalem.?"},
      {kExec1b, 0x52AA, 0x40EE, "[TBAV]"},    {kExec1b, 0xF14D, 0x7FB3, "[fp"},
      {kExec1b, 0xFF95, 0xC79A, "Changsha"},  {kExec1b, 0xC0D0, 0x62BB, ""},
      {kExec2a, 0x019E, 0x5CA2, "Connie"},    {kExec2a, 0x0494, 0x9999, "NRLG"},
      {kExec2a, 0x0CEC, 0x65C0, "[opendos]"}, {kExec2a, 0xC2A3, 0x0000, "Murphy"},
      {kExec2a, 0xFE5E, 0xF8E8, "Amazon"},    {kExec2a, 0xFE5E, 0xE3FC, "Amazon"},
      {kExec2a, 0xFE5E, 0x0278, "Amazon"},    {kExec2a, 0xFE5E, 0x0ABC, "Amazon?.[0ABC]"},
      {kExec2a, 0xFE64, 0x81BE, "Amazon"},    {kExec2a, 0xF0EC, 0x65C0, ""},
      {kExec2b, 0x0050, 0x07AE, "Frodo.Fish"}, {kExec2b, 0x0285, 0xE392, "[Win.Vista.SP1de]"},
      {kExec2b, 0x360E, 0xCB97, "Helloween"}, {kExec2b, 0x360E, 0xCC04, "Helloween"},
      {kExec2b, 0x57D2, 0x4321, "Avalanche"}, {kExec2b, 0xDB38, 0x0001, "Helloween"},
      {kExec2b, 0x9BE0, 0xC09E, "LB.Fast"},   {kExec2b, 0x9BE0, 0xBE9E, "LB.Jahr"},
      {kExec2b, 0x9BE0, 0x0000, "LB.???"},    {kExec2b, 0xF848, 0x3000, "IntMaster"},
      {kExec2b, 0xC494, 0xD1DD, ""},
      {kFClose, 0x0D01, 0x69C3, "Digress"},   {kFClose, 0xFC81, 0x69C3, "Digress"},
      {kFClose, 0x53D8, 0xB374, "Nr. of the Beast.D"}, {kFClose, 0xD735, 0xCE15, "Nr. of the Beast.C"},
      {kFClose, 0xCA32, 0x0D40, "Objective"}, {kFClose, 0xCA32, 0xAF40, "Objective"},
      {kFClose, 0xCA32, 0x0B40, "Phalcon.Storm"}, {kFClose, 0x6E32, 0x0B40, "ShiftObj"},
      {kFClose, 0x9B32, 0x6DAC, "[vgac]"},    {kFClose, 0xE23C, 0xBCF8, "_484"},
      {kFClose, 0xF884, 0xE611, "Enola"},     {kFClose, 0xC0A0, 0x42D2, ""},
  };
  for (const Row& r : rows) {
    for (bool heuristics : {false, true}) {
      CraftedSample code;
      PutHook(code, 7, r.compare, r.h16, r.h8);
      EXPECT_EQ(Detect(code, heuristics), r.want)
          << r.compare << " " << std::hex << r.h16 << "-" << r.h8 << " heur " << heuristics;
    }
  }
}

TEST(HookCode, TableRowsOfTheExtendedOpenSearch) {
  struct Case { std::uint8_t jump; std::uint16_t h16, h8; const char* want; } cases[] = {
      {0x74, 0x5DBE, 0xFD0A, "Crucifix"}, {0x75, 0x95BE, 0xFDA6, "Crucifix"},
      {0x74, 0xC3BE, 0xFD08, "Crucifix"}, {0x75, 0xFBBE, 0xFDC8, "Crux"},
      {0x74, 0x9A3B, 0xBEBC, "Eddy"},     {0x75, 0xBA3D, 0x7E6C, "Burglar"},
      {0x74, 0xD5B2, 0x7E6C, "Horns"},    {0x75, 0xE496, 0x7C62, "Guerilla"},
      {0x74, 0x15C1, 0x7EA0, "PI"},       {0x75, 0xD958, 0xFDC2, ""},
  };
  for (const auto& c : cases) {
    for (bool heuristics : {false, true}) {
      CraftedSample code;
      PutExtOpen(code, 30, c.jump, c.h16, c.h8);
      EXPECT_EQ(Detect(code, heuristics), c.want) << std::hex << c.h16 << " heur " << heuristics;
    }
  }
}

// The byte before the compare belongs to hash8; at offset 0 it lies before
// the sample and counts as zero.
TEST(HookCode, ExtendedOpenHash8StartsBeforeTheCompare) {
  CraftedSample code;
  PutExtOpen(code, 30, 0x74, 0x5DBE, 0xFD0A);
  EXPECT_EQ(Detect(code, false), "Crucifix");
  code.Set(29, static_cast<std::uint8_t>(code[29] + 1));
  EXPECT_EQ(Detect(code, false), "");

  CraftedSample first;
  PutExtOpen(first, 0, 0x74, 0xD5B2, 0x7E6C);
  EXPECT_EQ(Detect(first, false), "Horns");
}

// Unlisted code is named by the search's prefix and its two hashes, and only
// under the flag.
TEST(HookCode, HeuristicNamesOfEachSearch) {
  const Row rows[] = {
      {kExec1b, 0x1234, 0x5678, "Type_Exec1b.1234-5678"},
      {kExec1b, 0x2C1C, 0x7383, "Type_Exec1b.2C1C-7383"},
      {kExec1b, 0x00F4, 0x0000, "Type_Exec1b.00F4-0000"},  // listed hash16, hash8 without row
      {kExec2a, 0xABCD, 0x0001, "Type_Exec2a.ABCD-0001"},
      {kExec2b, 0x0F0F, 0xF0F0, "Type_Exec2b.0F0F-F0F0"},
      {kExec2b, 0x0050, 0x07AF, "Type_Exec2b.0050-07AF"},
      {kFClose, 0xBEEF, 0x0002, "Type_FClose.BEEF-0002"},
      {kFClose, 0xCA32, 0x0C40, "Type_FClose.CA32-0C40"},
  };
  for (const Row& r : rows) {
    CraftedSample code;
    PutHook(code, 12, r.compare, r.h16, r.h8);
    EXPECT_EQ(Detect(code, true), r.want);
    EXPECT_EQ(Detect(code, false), "") << r.want;
  }
  CraftedSample code;
  PutExtOpen(code, 12, 0x75, 0x9A3B, 0xBEBD);
  EXPECT_EQ(Detect(code, true), "Type_ExtFOpen.9A3B-BEBD");
  EXPECT_EQ(Detect(code, false), "");
}

// A skip row passes on to the next match without a heuristic name. That
// match's hashes are taken at p - 1 and p + 14 with p counted from the new
// start (one past the first anchor), not at its anchor.
// The chain's gate before this detector (MayNameHookCode, read from the
// pair index) says yes wherever a compare at the last place of the search
// window is named, also when the index ends right before that place, and
// no where the index reaches the window's end and holds no pair of a first
// search.
TEST(HookCode, GateHoldsUpToTheEndOfTheSearchWindow) {
  for (const char* compare : {kExec1b, kExec2a, kExec2b, kFClose}) {
    for (std::int32_t at : {4, 77, 600, 4970}) {
      CraftedSample code;
      PutHook(code, at, compare, 0x1234, 0x5678);
      int said_no = 0;
      for (int length = at + 24; length <= std::min(at + 30, kSampleSize); ++length) {
        Sample sample;
        code.Load(sample, static_cast<std::size_t>(length));
        const std::string got = Detect(code, true, static_cast<std::uint16_t>(length));
        // The compare's first byte lies at the window's last place.
        if (length == at + 27) {
          EXPECT_NE(got, "") << compare << " at " << at;
        }
        // Indexes that end before, at and after the window's end, and the chain's.
        for (int reach = -32; reach <= 1; ++reach) {
          const int last = reach == 1 ? length + 256 : length + reach;
          PairIndex index(sample.bytes, last);
          const bool may = MayNameHookCode(SamplePtr(sample, 0, &index), static_cast<std::uint16_t>(length));
          EXPECT_TRUE(may || got.empty()) << compare << " at " << at << " length " << length << " last " << last;
          said_no += !may;
        }
      }
      EXPECT_GT(said_no, 0) << compare << " at " << at;
    }
  }
}

TEST(HookCode, FirstSearchSkipsAndHashesLaterMatchesFromTheSampleStart) {
  for (bool zero_code : {true, false}) {
    CraftedSample code;
    if (zero_code) {
      code.Hex(0, kExec1b);  // followed by zero bytes: hashes 0000-0000
    } else {
      PutHook(code, 0, kExec1b, 0x2C1B, 0x7383);
    }
    const std::int32_t start = 5, at = 60;
    code.Hex(at, kExec1b);
    const std::int32_t p = at - start + 1 + 4;
    ASSERT_TRUE(code.Forward(p - 1, 0x2DF0, 0xC478));
    EXPECT_EQ(Detect(code, false), "Jerusalem") << zero_code;
    EXPECT_EQ(Detect(code, true), "Jerusalem") << zero_code;
  }
  // The same code at the second match's own anchor is not what is looked up.
  CraftedSample code;
  code.Hex(0, kExec1b);
  PutHook(code, 60, kExec1b, 0x2DF0, 0xC478);
  EXPECT_EQ(Detect(code, false), "");
  const std::uint16_t h16 = code.Hash16(60 - 5 + 4), h8 = code.Hash8(60 - 5 + 4 + 15);
  EXPECT_EQ(Detect(code, true), "Type_Exec1b." + HexStr(h16, 4).str() + "-" + HexStr(h8, 4).str());
}

// Under the flag the first match that is neither named nor skipped gives
// the heuristic name; without it the search goes on to a later named match.
TEST(HookCode, FirstSearchHeuristicNameStopsAtTheFirstUnnamedMatch) {
  CraftedSample code;
  PutHook(code, 0, kExec1b, 0x4444, 0x5555);
  code.Hex(40, kExec1b);
  ASSERT_TRUE(code.Forward(40 - 5 + 4, 0x00F4, 0x2E7F));
  EXPECT_EQ(Detect(code, true), "Type_Exec1b.4444-5555");
  EXPECT_EQ(Detect(code, false), "TinyFam");
}

// The second search's first match on zero bytes is the informational "[".
TEST(HookCode, SecondSearchOnZeroBytesGivesTheBracket) {
  CraftedSample code;
  code.Hex(20, kExec2a);
  EXPECT_EQ(Detect(code, false), "[");
  EXPECT_EQ(Detect(code, true), "[");
}

// An unlisted code in the second search ends the cascade; a listed hash16
// without a matching row goes on to the next match, hashed from the sample
// start like the first search's.
TEST(HookCode, SecondSearchUnlistedCodeEndsTheCascade) {
  CraftedSample unlisted;
  PutHook(unlisted, 0, kExec2a, 0x7654, 0x3210);
  PutHook(unlisted, 100, kExec2b, 0x9BE0, 0xC09E);  // the third search would name it
  EXPECT_EQ(Detect(unlisted, false), "");
  EXPECT_EQ(Detect(unlisted, true), "Type_Exec2a.7654-3210");

  CraftedSample listed;
  PutHook(listed, 0, kExec2a, 0x0CEC, 0x1111);
  listed.Hex(50, kExec2a);
  ASSERT_TRUE(listed.Forward(50 - 5 + 4, 0x019E, 0x5CA2));
  EXPECT_EQ(Detect(listed, false), "Connie");
  EXPECT_EQ(Detect(listed, true), "Connie");

  CraftedSample last;
  PutHook(last, 0, kExec2a, 0x0CEC, 0x1111);
  PutHook(last, 100, kExec2b, 0x9BE0, 0xC09E);
  EXPECT_EQ(Detect(last, false), "LB.Fast");
  EXPECT_EQ(Detect(last, true), "LB.Fast");
}

// Zero bytes after the third or fourth compare: under the flag the name
// holds 0000-0000 and is dropped, and the later searches are not asked;
// without the flag the next search runs.
TEST(HookCode, ZeroCodeInTheSingleSearchesEndsTheCascadeUnderTheFlag) {
  for (const char* compare : {kExec2b, kFClose}) {
    CraftedSample code;
    code.Hex(0, compare);
    PutExtOpen(code, 100, 0x74, 0x5DBE, 0xFD0A);
    EXPECT_EQ(Detect(code, true), "") << compare;
    EXPECT_EQ(Detect(code, false), "Crucifix") << compare;
  }
  // Each single search looks at its first match only.
  CraftedSample code;
  PutHook(code, 0, kFClose, 0x1212, 0x3434);
  PutHook(code, 60, kFClose, 0xF884, 0xE611);
  EXPECT_EQ(Detect(code, false), "");
}

// A blank row ends the cascade: later searches do not run.
TEST(HookCode, BlankRowEndsTheCascade) {
  CraftedSample code;
  PutHook(code, 0, kExec1b, 0xC0D0, 0x62BB);
  PutHook(code, 60, kExec2b, 0x9BE0, 0xC09E);
  EXPECT_EQ(Detect(code, true), "");
  EXPECT_EQ(Detect(code, false), "");
}

// The searches run in their order whatever the order of the code: with the
// compares of the earlier steps taken away one by one, each later one speaks.
TEST(HookCode, SearchesRunInTheirOrder) {
  struct Hook { std::int32_t at; const char* want; } hooks[] = {
      {200, "Storm"}, {160, "Changsha"}, {120, "Murphy"}, {80, "Avalanche"}, {40, "_484"},
      {1, "Crucifix"},
  };
  for (std::size_t first = 0; first < std::size(hooks); ++first) {
    CraftedSample code;
    auto in = [&](std::int32_t at) {
      for (std::size_t i = first; i < std::size(hooks); ++i)
        if (hooks[i].at == at) return true;
      return false;
    };
    if (in(200)) PutHook(code, 200, "3d004b74", 0x16F7, 0x0000);  // the exec-hook sub-table
    if (in(160)) PutHook(code, 160, kExec1b, 0xFF95, 0xC79A);
    if (in(120)) PutHook(code, 120, kExec2a, 0xC2A3, 0x0000);
    if (in(80)) PutHook(code, 80, kExec2b, 0x57D2, 0x0000);
    if (in(40)) PutHook(code, 40, kFClose, 0xE23C, 0xBCF8);
    PutExtOpen(code, 1, 0x74, 0xC3BE, 0xFD08);
    EXPECT_EQ(Detect(code, false), hooks[first].want);
    EXPECT_EQ(Detect(code, true), hooks[first].want);
  }
}

// The fifth search applies only with a conditional jump at its anchor, and
// looks at the first "cmp ah,6Ch" only; otherwise the boot-code sub-table
// gives the verdict. When it applies the boot code is not asked.
TEST(HookCode, FifthSearchOrTheBootCode) {
  // Code the boot-code sub-table may name: memory taken from the BIOS count.
  const char* boot = "ff0e1304b106d3e0cd12a11304d3e08ec0";
  CraftedSample other_byte;
  other_byte.Hex(0, "80fc6c90").Hex(40, boot);
  PutExtOpen(other_byte, 100, 0x74, 0x5DBE, 0xFD0A);  // a second compare is not examined
  for (bool heuristics : {false, true}) {
    Sample sample;
    other_byte.Load(sample, 400);
    std::string want = Finished(DetectBootCode(SamplePtr(sample, 0), 376, heuristics));
    EXPECT_EQ(Detect(other_byte, heuristics), want);
    EXPECT_NE(Detect(other_byte, heuristics), "Crucifix");
  }

  CraftedSample applies;
  PutExtOpen(applies, 0, 0x75, 0x1111, 0x7A40);
  applies.Hex(40, boot);
  EXPECT_EQ(Detect(applies, false), "");
  EXPECT_EQ(Detect(applies, true), "Type_ExtFOpen.1111-7A40");
}

// Below 28 bytes nothing is searched; 28 bytes give a search length of 4.
TEST(HookCode, SampleLengthBounds) {
  CraftedSample code;
  PutHook(code, 0, kExec1b, 0x2DF0, 0xC478);
  EXPECT_EQ(Detect(code, false, 27), "");
  EXPECT_EQ(Detect(code, false, 28), "Jerusalem");
  EXPECT_EQ(Detect(code, true, 0), "");

  // The repeating searches scan a window of search length - 1, the single
  // ones the whole search length; the last byte is never a marker.
  struct Case { const char* compare; std::int32_t at; std::uint16_t length; const char* want; } cases[] = {
      {kExec1b, 1, 28, "Jerusalem.?"}, {kExec1b, 2, 28, ""}, {kExec1b, 2, 29, "Jerusalem.?"},
      {kExec2b, 2, 28, "LB.???"},      {kExec2b, 3, 28, ""}, {kExec2b, 3, 29, "LB.???"},
  };
  for (const Case& c : cases) {
    CraftedSample hook;
    PutHook(hook, c.at, c.compare, c.compare == kExec1b ? 0x2DF0 : 0x9BE0, 0x1234);
    EXPECT_EQ(Detect(hook, false, c.length), c.want) << c.compare << " at " << c.at;
  }
}

// The single searches may hash the byte one past the sample's bytes, and a
// full sample lets the windows run off its end: both read as zero.
TEST(HookCode, WindowsPastTheBytesReadAsZero) {
  CraftedSample code;
  code.Set(400, 0);  // one past the 400 bytes of the sample
  PutHook(code, 376 - 2, kFClose, 0xE23C, 0xBCF8);  // search length 376
  EXPECT_EQ(Detect(code, false), "_484");
  code.Set(400, 1);  // not part of the sample: changes nothing
  EXPECT_EQ(Detect(code, false), "_484");

  CraftedSample full;
  full.Hex(4977 - 2, kFClose);  // hash8 reaches offset 5001
  EXPECT_EQ(Detect(full, false, 5001), "");
  EXPECT_EQ(Detect(full, true, 5001), "");  // zero hashes, dropped at the end
  full.Set(4999, 1);
  EXPECT_EQ(Detect(full, true, 5001), "Type_FClose.0000-0010");
}

// ---- The program on crafted files ----

// A COM file that jumps over a line of text to its code, whose first
// instruction ends the program; the hook compare follows.
std::string HookCom(const char* compare, std::uint16_t h16, std::uint16_t h8) {
  CraftedSample code;
  code.Hex(0, "eb1e");  // jmp short 0120h
  std::string text = "Varnox cascade test file.\r\n$";
  for (std::size_t i = 0; i < text.size(); ++i)
    code.Set(2 + static_cast<std::int32_t>(i), static_cast<std::uint8_t>(text[i]));
  code.Hex(32, "cd20");  // int 20h
  code.Hex(34, compare);
  if (!code.Forward(38, h16, h8)) return "";
  return code.Bytes(128);
}

class HookCodeProgram : public ::testing::Test {
 protected:
  testing::RunResult Scan(std::vector<std::string> args) {
    args.push_back("-log=" + dir_ / "scan.log");
    ::unlink((dir_ / "scan.log").c_str());
    return testing::Run(args, testing::ScanRunOptions(dir_));
  }
  std::string Log() { return testing::ReadFile(dir_ / "scan.log"); }
  testing::TempDir dir_;
};

TEST_F(HookCodeProgram, FileMaskNamesTheCodeAndTheHeuristicNameNeedsHeur) {
  std::string named = dir_.Write("jeru.com", HookCom(kExec1b, 0x2DF0, 0xF378));
  std::string unknown = dir_.Write("hook.com", HookCom(kExec1b, 0x1357, 0x2468));
  ASSERT_EQ(testing::ReadFile(named).size(), 128u);

  testing::RunResult r = Scan({"-file=jeru.com"});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(Log().find("jeru.com\tJerusalem\n"), std::string::npos) << Log();

  r = Scan({"-file=hook.com"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  r = Scan({"-file=hook.com", "-heur"});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(Log().find("hook.com\tType_Exec1b.1357-2468\n"), std::string::npos) << Log();
}

TEST_F(HookCodeProgram, TreeScanReportsEveryHookAndNoInformationalName) {
  std::string tree = dir_.Mkdir("tree");
  dir_.Write("tree/jeru.com", HookCom(kExec1b, 0x2DF0, 0xC478));
  dir_.Write("tree/sub/storm.com", HookCom("3d004b74", 0x16F7, 0x0BAD));
  dir_.Write("tree/sub/enola.com", HookCom(kFClose, 0xF884, 0xE611));
  dir_.Write("tree/fp.com", HookCom(kExec2a, 0x0CEC, 0x65C0));       // "[opendos]"
  dir_.Write("tree/unknown.com", HookCom(kExec2b, 0x0246, 0x8ACE));  // heuristic only

  for (bool heur : {false, true}) {
    std::vector<std::string> args = {tree, "-logall"};
    if (heur) args.push_back("-heur");
    testing::RunResult r = Scan(args);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    std::string log = Log();
    EXPECT_NE(log.find(tree + "/jeru.com\tJerusalem\n"), std::string::npos) << log;
    EXPECT_NE(log.find(tree + "/sub/storm.com\tStorm\n"), std::string::npos) << log;
    EXPECT_NE(log.find(tree + "/sub/enola.com\tEnola\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("fp.com\t[opendos]"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown.com\tType_Exec2b.0246-8ACE\n") != std::string::npos, heur) << log;
    EXPECT_EQ(log.find("Suspect"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace varnox
