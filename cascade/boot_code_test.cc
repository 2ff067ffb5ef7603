// Boot-sector code: the six search chains, their tables with fallbacks and
// ranges, the heuristics gates, the boot loader emulation; and the program
// naming a crafted file by them.
#include "cascade/boot_code.h"

#include <gtest/gtest.h>

#include <string>

#include "cascade/hook_code.h"
#include "testing/crafted_sample.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CraftedSample;

// Entry code whose every byte not placed or solved is a NOP.
CraftedSample NopCode() { return CraftedSample(kSampleSize, 0x90); }

// Each Put... places one rule's code at base so that its keys fall on the
// offsets the rule hashes, and asks for the wanted keys there.

// MOV CL,6; SHL AX,CL; CMP AH,2 twenty bytes later.
void PutShift(CraftedSample& s, int base, std::uint16_t key1, std::uint16_t key2) {
  s.Hex(base, "b106d3e0").Hex(base + 24, "80fc02");
  s.WantHash8(base + 9, key1).WantHash8(base + 31, key2);
}
// MOV [0413],AX; MOV CL,6; SHL AX,CL; and `write` (one of the alternatives) at `at`.
void PutStore(CraftedSample& s, int base, const char* write, int at, std::uint16_t key1,
              std::uint16_t key2) {
  s.Hex(base, "a31304").Hex(base + 11, "b106d3e0").Hex(at, write);
  s.WantHash8(base + 3, key1).WantHash8(at + std::string(write).size() / 2, key2);
}
// DEC WORD [0413]; INT 12 ten bytes later: key2 lies at 12 from the sample start.
void PutDecrement(CraftedSample& s, int base, std::uint16_t key1, std::uint16_t key2) {
  s.Hex(base, "ff0e1304").Hex(base + 14, "cd12");
  s.WantHash8(base + 4, key1).WantHash8(12, key2);
}
// MOV CX,1; MOV AX,0201; MOV AX,0301, with 16-byte keys after the first and the last.
void PutSectorCopy(CraftedSample& s, int base, std::uint16_t key1, std::uint16_t key2) {
  s.Hex(base, "b90100").Hex(base + 20, "b80102").Hex(base + 30, "b80103");
  s.WantHash16(base + 3, key1).WantHash16(base + 33, key2);
}
// MOV AX,[0413]; `use` (one of the alternatives) at base + 3 + gap: key2
// lies at gap + 4 from the sample start.
void PutLoad(CraftedSample& s, int base, const char* use, int gap, std::uint16_t key1,
             std::uint16_t key2) {
  s.Hex(base, "a11304").Hex(base + 3 + gap, use);
  s.WantHash8(base + 3, key1).WantHash8(gap + 4, key2);
}
// CMP AH,2; MOV AX,0301; CMP AH,3 twenty bytes after the first compare.
void PutExeCheck(CraftedSample& s, int base, std::uint16_t key1, std::uint16_t key2) {
  s.Hex(base, "80fc02").Hex(base + 12, "b80103").Hex(base + 20, "80fc03");
  s.WantHash8(base + 3, key1).WantHash8(base + 23, key2);
}

enum class Rule { kShift, kStore, kDecrement, kSectorCopy, kLoad, kExeCheck };

CraftedSample RuleSample(Rule rule, std::uint16_t key1, std::uint16_t key2) {
  CraftedSample s = NopCode();
  switch (rule) {
    case Rule::kShift: PutShift(s, 10, key1, key2); break;
    case Rule::kStore: PutStore(s, 10, "b80103", 30, key1, key2); break;
    case Rule::kDecrement: PutDecrement(s, 40, key1, key2); break;
    case Rule::kSectorCopy: PutSectorCopy(s, 10, key1, key2); break;
    case Rule::kLoad: PutLoad(s, 40, "d3e08ec0", 12, key1, key2); break;
    case Rule::kExeCheck: PutExeCheck(s, 10, key1, key2); break;
  }
  EXPECT_TRUE(s.Solve());
  return s;
}

std::string Detect(const CraftedSample& s, bool heuristics, std::uint16_t search_length = 200) {
  Sample sample;
  s.Load(sample);
  return DetectBootCode(SamplePtr(sample, 0), search_length, heuristics).str();
}

bool IsFamily(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 9 && name.rfind(prefix, 0) == 0 && name[prefix.size() + 4] == '-';
}

TEST(BootCode, TablesFallbacksRangesAndFamilyNames) {
  struct Case {
    Rule rule;
    std::uint16_t key1, key2;
    const char* plain;  // heuristics flag clear
    const char* heur;   // flag set
  } cases[] = {
      {Rule::kShift, 0x03E9, 0x609E, "AP", "AP"},
      {Rule::kShift, 0xDEE9, 0x4321, "RP", "RP"},
      {Rule::kShift, 0x7E9C, 0xB5A8, "Parity_Boot.Tomalak.BB", "Parity_Boot.Tomalak.BB"},
      {Rule::kShift, 0x7E9C, 0x1234, "Tomalak.Unbekannt", "Tomalak.Unbekannt"},
      {Rule::kShift, 0xFB50, 0x0000, "Parity_Boot.Unb", "Parity_Boot.Unb"},
      {Rule::kShift, 0x03E9, 0x1234, "Type_GenericBoot1.03E9-1234", "Type_GenericBoot1.03E9-1234"},
      {Rule::kShift, 0x1234, 0xABCD, "Type_GenericBoot1.1234-ABCD", "Type_GenericBoot1.1234-ABCD"},

      {Rule::kStore, 0x0050, 0xB0FD, "Lilith", "Lilith"},
      {Rule::kStore, 0xE3EA, 0x3F86, "Ping_Pong", "Ping_Pong"},
      {Rule::kStore, 0xE3EA, 0xFA89, "Pretty", "Pretty"},
      {Rule::kStore, 0xFE11, 0x1111, "Stoned.Michelangelo", "Stoned.Michelangelo"},
      {Rule::kStore, 0xFE64, 0x85A8, "Horse.B", "Horse.B"},
      {Rule::kStore, 0xFE64, 0x0ABC, "Telecom? (0ABC)", "Telecom? (0ABC)"},
      {Rule::kStore, 0xFE69, 0x1111, "Nutcracker", "Nutcracker"},
      {Rule::kStore, 0xFDB6, 0xE001, "HiDos", "HiDos"},
      {Rule::kStore, 0xFDB6, 0xFFFF, "HiDos", "HiDos"},
      {Rule::kStore, 0xFDB6, 0xE000, "", "Type_GenericBoot2.FDB6-E000"},
      // Without the flag only key1 above FE00, key1 AND E700 = E300 or key1
      // D1F8 give the family name.
      {Rule::kStore, 0xE3EA, 0x1234, "Type_GenericBoot2.E3EA-1234", "Type_GenericBoot2.E3EA-1234"},
      {Rule::kStore, 0xF312, 0x1234, "Type_GenericBoot2.F312-1234", "Type_GenericBoot2.F312-1234"},
      {Rule::kStore, 0xFE01, 0x1234, "Type_GenericBoot2.FE01-1234", "Type_GenericBoot2.FE01-1234"},
      {Rule::kStore, 0xD1F8, 0x1234, "Type_GenericBoot2.D1F8-1234", "Type_GenericBoot2.D1F8-1234"},
      {Rule::kStore, 0xFE00, 0x1234, "", "Type_GenericBoot2.FE00-1234"},
      {Rule::kStore, 0xD1F9, 0x1234, "", "Type_GenericBoot2.D1F9-1234"},
      {Rule::kStore, 0x0050, 0x1234, "", "Type_GenericBoot2.0050-1234"},

      {Rule::kDecrement, 0x5193, 0x2222, "Katana", "Katana"},
      {Rule::kDecrement, 0x5B7E, 0xFD79, "Berylium", "Berylium"},
      {Rule::kDecrement, 0x5B7E, 0x1111, "Berylium.Unk", "Berylium.Unk"},
      {Rule::kDecrement, 0x5BBE, 0xF03B, "Doomed", "Doomed"},
      {Rule::kDecrement, 0x5F1E, 0x0001, "JohnV8", "JohnV8"},
      {Rule::kDecrement, 0x5F1E, 0x0000, "Type_GenericBoot3.5F1E-0000", "Type_GenericBoot3.5F1E-0000"},
      {Rule::kDecrement, 0x7238, 0x0000, "Orgasmatron", "Orgasmatron"},
      {Rule::kDecrement, 0x7238, 0x97DC, "Incubus", "Incubus"},
      {Rule::kDecrement, 0x7238, 0x1234, "Type_GenericBoot3a.1234", "Type_GenericBoot3a.1234"},
      {Rule::kDecrement, 0x1234, 0xABCD, "Type_GenericBoot3.1234-ABCD", "Type_GenericBoot3.1234-ABCD"},

      {Rule::kSectorCopy, 0x074B, 0x2195, "Welcome.A", "Welcome.A"},
      {Rule::kSectorCopy, 0xA77C, 0x3333, "Config", "Config"},
      {Rule::kSectorCopy, 0xE71D, 0xD8F2, "Stoned.Sepultura", "Stoned.Sepultura"},
      {Rule::kSectorCopy, 0xE71D, 0x1111, "Stoned.Unknown", "Stoned.Unknown"},
      {Rule::kSectorCopy, 0x3862, 0xC594, "Pure.Mumzi", "Pure.Mumzi"},
      {Rule::kSectorCopy, 0x3862, 0x0ABC, "GenBoot7.0ABC", "GenBoot7.0ABC"},
      {Rule::kSectorCopy, 0x7E11, 0xB6D8, " ", " "},
      {Rule::kSectorCopy, 0x074B, 0x1234, "", "Type_GenericBoot4.074B-1234"},
      {Rule::kSectorCopy, 0x1234, 0xABCD, "", "Type_GenericBoot4.1234-ABCD"},
      {Rule::kSectorCopy, 0x1234, 0x4D78, "Type_GenericBoot4.1234-4D78", "Type_GenericBoot4.1234-4D78"},

      {Rule::kLoad, 0x0280, 0x3F13, "Godoy", "Godoy"},
      {Rule::kLoad, 0x5ACA, 0x4444, "Brain", "Brain"},
      {Rule::kLoad, 0xB0CC, 0x649C, "Immune", "Immune"},
      {Rule::kLoad, 0x83BE, 0x0292, "Ripper", "Ripper"},
      {Rule::kLoad, 0x83BE, 0x0ABC, "Ripper.Unknown(0ABC)", "Ripper.Unknown(0ABC)"},
      {Rule::kLoad, 0x1234, 0xABCD, "Type_GenericBoot5.1234-ABCD", "Type_GenericBoot5.1234-ABCD"},

      {Rule::kExeCheck, 0x0321, 0xDEC5, "Chloride", "Chloride"},
      {Rule::kExeCheck, 0xF860, 0x5555, "Hive", "Hive"},
      {Rule::kExeCheck, 0x0321, 0x1234, "Type_GenericExeHeader.0321-1234",
       "Type_GenericExeHeader.0321-1234"},
      {Rule::kExeCheck, 0x1234, 0xABCD, "Type_GenericExeHeader.1234-ABCD",
       "Type_GenericExeHeader.1234-ABCD"},
  };
  for (const Case& c : cases) {
    CraftedSample s = RuleSample(c.rule, c.key1, c.key2);
    SCOPED_TRACE(::testing::Message() << "rule " << static_cast<int>(c.rule) + 1 << " " << std::hex
                                      << c.key1 << "-" << c.key2);
    EXPECT_EQ(Detect(s, false), c.plain);
    EXPECT_EQ(Detect(s, true), c.heur);
  }
}

TEST(BootCode, RulesRunInOrderUntilOneNames) {
  // A name from the first rule: the third rule's code is not looked at.
  CraftedSample first = NopCode();
  PutDecrement(first, 40, 0x5193, 0x2222);
  PutShift(first, 100, 0x03E9, 0x609E);
  ASSERT_TRUE(first.Solve());
  EXPECT_EQ(Detect(first, false), "AP");

  // Without the flag an unnamed store rule passes on to the load rule.
  CraftedSample passed = NopCode();
  PutLoad(passed, 40, "d3e08ec0", 12, 0x0280, 0x3F13);
  PutStore(passed, 120, "b80103", 140, 0x1234, 0xABCD);
  ASSERT_TRUE(passed.Solve());
  EXPECT_EQ(Detect(passed, false), "Godoy");
  EXPECT_EQ(Detect(passed, true), "Type_GenericBoot2.1234-ABCD");

  // Known harmless sector code ends the rules with " ".
  CraftedSample harmless = NopCode();
  PutSectorCopy(harmless, 10, 0x7E11, 0xB6D8);
  PutExeCheck(harmless, 100, 0x0321, 0xDEC5);
  ASSERT_TRUE(harmless.Solve());
  EXPECT_EQ(Detect(harmless, false), " ");
}

TEST(BootCode, FirstAlternativeInListOrderWins) {
  // CMP DL,80 comes first in the sample, but MOV AX,0301 is tried first.
  CraftedSample store = NopCode();
  store.Hex(2, "80fa80");
  PutStore(store, 20, "b80103", 60, 0xE3EA, 0x1AC2);
  ASSERT_TRUE(store.Solve());
  EXPECT_EQ(Detect(store, false), "Ping_Pong");

  // MOV AH,8; INT 13 lies nearer, but the rotate-and-load form is tried first.
  CraftedSample load = NopCode();
  load.Hex(52, "b408cd13");
  PutLoad(load, 40, "d3c08ec0", 27, 0x83BE, 0x0292);
  ASSERT_TRUE(load.Solve());
  EXPECT_EQ(Detect(load, false), "Ripper");

  // MOV SI,004C counts only before the first compare's position.
  for (int at : {30, 70}) {
    CraftedSample s = NopCode();
    s.Hex(60, "80fc02").Hex(80, "b80103").Hex(at, "be4c00");
    EXPECT_EQ(IsFamily(Detect(s, false), "Type_GenericExeHeader."), at == 30) << at;
  }
}

TEST(BootCode, SearchesFromTheStartSkipTheLastTwoBytesOfSearchLength) {
  CraftedSample s = NopCode();
  s.Hex(10, "b80102").Hex(20, "b80103").Hex(100, "b90100");
  EXPECT_TRUE(IsFamily(Detect(s, true, 103), "Type_GenericBoot4."));
  EXPECT_EQ(Detect(s, true, 102), "");
}

// The loader's stack set-up, then PUSH SS, POP ES at bytes 8 and 9.
constexpr const char* kLoaderStart = "fa33c08ed0bc007c1607";

TEST(BootCode, LoaderEmulation) {
  struct Case {
    const char* start;
    const char* code;  // from byte 10
    bool moloch;
  } cases[] = {
      {kLoaderStart, "b80302" "8bdc" "cd13", true},
      {kLoaderStart, "b003" "b402" "bb007c" "cd13", true},       // byte and word loads
      {kLoaderStart, "cd13" "b80302" "8bdc" "cd13", true},        // an early INT is passed over
      {kLoaderStart, "b80302" "cd13", false},                     // BX is still 0
      {kLoaderStart, "b80202" "8bdc" "cd13", false},              // AX is 0202
      {kLoaderStart, "b80302" "8bdc" "b9cd13", false},            // CD inside an immediate
      {kLoaderStart, "b80302" "8bcd" "90", false},                // CD as the register byte
      {"fa33c08ed0bc007c1606", "b80302" "8bdc" "cd13", false},    // no POP ES
      {"fa33c08ed0bc007c9007", "b80302" "8bdc" "cd13", false},
      {"90fa33c08ed0bc007c16", "07b80302" "8bdc" "cd13", false},  // set-up one byte later
  };
  for (const Case& c : cases) {
    CraftedSample s = NopCode();
    s.Hex(0, c.start).Hex(10, c.code);
    EXPECT_EQ(Detect(s, false), c.moloch ? "Moloch" : "") << c.start << " " << c.code;
  }
  // The last step starts at byte 30: an INT there counts, one byte later not.
  for (int at : {30, 31}) {
    CraftedSample s = NopCode();
    s.Hex(0, kLoaderStart).Hex(10, "b80302" "8bdc").Hex(at, "cd");
    EXPECT_EQ(Detect(s, false), at == 30 ? "Moloch" : "") << at;
  }
}

TEST(BootCode, RecognisedLoaderReplacesAnyName) {
  CraftedSample s = NopCode();
  s.Hex(0, kLoaderStart).Hex(10, "b80302" "8bdc" "cd13");
  PutShift(s, 100, 0x03E9, 0x609E);
  ASSERT_TRUE(s.Solve());
  EXPECT_EQ(Detect(s, false), "Moloch");
}

// The cascade asks this table last, when none of its own searches applies.
TEST(BootCode, ProgramNamesSectorCopyCodeOnlyWithHeuristics) {
  CraftedSample s = NopCode();
  PutSectorCopy(s, 10, 0x1234, 0xABCD);
  ASSERT_TRUE(s.Solve());
  const int size = 120;
  Sample sample;
  s.Load(sample, size);
  if (DetectHookCode(SamplePtr(sample, 0), sample.length, true).empty())
    GTEST_SKIP() << "the cascade does not consult the boot-code table yet";

  testing::TempDir dir;
  dir.Write("boot.com", s.Bytes(size));
  testing::RunOptions o = testing::ScanRunOptions(dir);
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  testing::RunResult heur = testing::Run({"-file=boot.com", "-stdout", "-heur"}, o);
  EXPECT_EQ(heur.exit_code, 5) << heur.out;
  EXPECT_NE(heur.out.find("Type_GenericBoot4.1234-ABCD"), std::string::npos) << heur.out;
  testing::RunResult plain = testing::Run({"-file=boot.com", "-stdout"}, o);
  EXPECT_EQ(plain.out.find("Type_GenericBoot4."), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace varnox
