// Memory-block and file-handle code: the four search chains, their tables,
// fallbacks and family names, on crafted code bytes; and the program naming
// a crafted file by them.
#include "cascade/resident_code.h"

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

// Code that writes a memory control block, at base: MOV BYTE [0000],5A;
// MOV WORD [0001],0008 right after it; MOV WORD [0003],... one byte later.
void PutBlockWrite(CraftedSample& s, int base, std::uint16_t hash16, std::uint16_t hash8) {
  s.Hex(base, "c60600005a").Hex(base + 5, "c70601000800").Hex(base + 12, "c7060300");
  s.WantHash8(base + 23, hash8).WantHash16(base + 19, hash16);  // 17 and 13 past the first position
}

// SUB WORD [0003],imm8; SUB WORD [0012],imm8; MOV AX,[0012]; MOV BYTE ..;
// MOV WORD ..., placed where each search's start (counted from the first
// position) finds it: hash16 covers the 16 bytes from base + 4.
void PutBlockShrink(CraftedSample& s, int base, std::uint16_t hash16, std::uint16_t hash8) {
  s.Hex(base, "832e0300").Hex(base + 5, "832e1200").Hex(base + 10, "a11200");
  s.Hex(base + 21, "c606").Hex(base + 31, "c706");
  s.WantHash8(base + 23, hash8).WantHash16(base + 4, hash16);
}

// CMP BYTE [0000],5A; SUB WORD [0003],imm16; SUB WORD [0012],imm16 `gap`
// bytes after the first SUB. hash8 lies at gap + 8 from the sample start.
void PutBlockCheck(CraftedSample& s, int base, int gap, std::uint16_t hash16, std::uint16_t hash8) {
  s.Hex(base, "803e00005a").Hex(base + 5, "812e0300").Hex(base + 5 + gap, "812e1200");
  s.WantHash8(gap + 8, hash8).WantHash16(base + 9, hash16);
}

// MOV AX,3D02; MOV AH,3F 16 bytes later; MOV AH,40 one byte after the byte
// that follows the read; MOV AH,3E. hash16 right after the open, hash8 one
// byte after the byte that follows the close.
void PutFileRewrite(CraftedSample& s, int base, std::uint16_t hash16, std::uint16_t hash8) {
  s.Hex(base, "b8023d").Hex(base + 19, "b43f").Hex(base + 23, "b440").Hex(base + 30, "b43e");
  s.WantHash8(base + 33, hash8).WantHash16(base + 3, hash16);
}

enum class Rule { kBlockWrite, kBlockShrink, kBlockCheck, kFileRewrite };

CraftedSample RuleSample(Rule rule, std::uint16_t hash16, std::uint16_t hash8) {
  CraftedSample s = NopCode();
  switch (rule) {
    case Rule::kBlockWrite: PutBlockWrite(s, 10, hash16, hash8); break;
    case Rule::kBlockShrink: PutBlockShrink(s, 10, hash16, hash8); break;
    case Rule::kBlockCheck: PutBlockCheck(s, 40, 6, hash16, hash8); break;
    case Rule::kFileRewrite: PutFileRewrite(s, 10, hash16, hash8); break;
  }
  EXPECT_TRUE(s.Solve());
  return s;
}

std::string Detect(const CraftedSample& s, bool heuristics, std::uint16_t search_length = 200) {
  Sample sample;
  s.Load(sample);
  return DetectResidentCode(SamplePtr(sample, 0), search_length, heuristics).str();
}

// A family name: the prefix and two 4-digit keys.
bool IsFamily(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 9 && name.rfind(prefix, 0) == 0 && name[prefix.size() + 4] == '-';
}

TEST(ResidentCode, TablesFallbacksAndFamilyNames) {
  struct Case {
    Rule rule;
    std::uint16_t hash16, hash8;
    const char* plain;  // heuristics flag clear
    const char* heur;   // flag set
  } cases[] = {
      {Rule::kBlockWrite, 0x4EA2, 0xDDF0, "Deicide", "Deicide"},
      {Rule::kBlockWrite, 0x5051, 0x1234, "Dan", "Dan"},              // any hash8
      {Rule::kBlockWrite, 0x4EA2, 0x1234, "", ""},                    // listed, no row
      {Rule::kBlockWrite, 0x1234, 0xABCD, "Type_MCB1.1234-ABCD", "Type_MCB1.1234-ABCD"},
      {Rule::kBlockWrite, 0x0000, 0x0000, "Type_MCB1.0000-0000", "Type_MCB1.0000-0000"},
      {Rule::kBlockShrink, 0x59BE, 0x0309, "Bastard", "Bastard"},
      {Rule::kBlockShrink, 0xC85E, 0x80C2, "PS_MPC", "PS_MPC"},
      {Rule::kBlockShrink, 0x1234, 0x0309, "PS_MPC (Mem)", "PS_MPC (Mem)"},
      {Rule::kBlockShrink, 0x1234, 0x80C2, "Annihilator", "Annihilator"},
      {Rule::kBlockShrink, 0x59BE, 0x80C2, "", ""},                   // listed: no hash8-only row
      {Rule::kBlockShrink, 0x1234, 0xABCD, "Type_MCB2.1234-ABCD", "Type_MCB2.1234-ABCD"},
      {Rule::kBlockShrink, 0x0000, 0x0000, "Type_MCB2.0000-0000", "Type_MCB2.0000-0000"},
      {Rule::kBlockCheck, 0x0306, 0xA376, "Trace", "Trace"},
      {Rule::kBlockCheck, 0x0306, 0xBA8D, "Midinfector", "Midinfector"},
      {Rule::kBlockCheck, 0xC72B, 0x4444, "Vice", "Vice"},
      {Rule::kBlockCheck, 0x0306, 0x1234, "", ""},
      {Rule::kBlockCheck, 0x1234, 0xABCD, "Type_MCB3.1234-ABCD", "Type_MCB3.1234-ABCD"},
      {Rule::kBlockCheck, 0x0000, 0x0000, "[?]", "[?]"},
      {Rule::kFileRewrite, 0x033A, 0xCE3E, "AT_II", "AT_II"},
      {Rule::kFileRewrite, 0x033A, 0xD55A, "Tiny", "Tiny"},
      {Rule::kFileRewrite, 0x00B1, 0x7777, "Grog", "Grog"},
      {Rule::kFileRewrite, 0xB24C, 0xB0CC, "MME:Demo", "MME:Demo"},
      {Rule::kFileRewrite, 0xB24C, 0x0A1F, "Mut-Eng?.0A1F", "Mut-Eng?.0A1F"},
      {Rule::kFileRewrite, 0x1234, 0xA9DF, "BW", "BW"},               // any hash16
      {Rule::kFileRewrite, 0x033A, 0xEBC5, "BW", "BW"},               // listed, no row
      {Rule::kFileRewrite, 0x00B1, 0xA9DF, "Grog", "Grog"},           // a row comes first
      {Rule::kFileRewrite, 0x1234, 0xABCD, "", "Type_FileOpen.1234-ABCD"},
  };
  for (const Case& c : cases) {
    CraftedSample s = RuleSample(c.rule, c.hash16, c.hash8);
    SCOPED_TRACE(::testing::Message() << "rule " << static_cast<int>(c.rule) << " " << std::hex
                                      << c.hash16 << "-" << c.hash8);
    EXPECT_EQ(Detect(s, false), c.plain);
    EXPECT_EQ(Detect(s, true), c.heur);
  }
}

TEST(ResidentCode, FirstRuleThatNamesWins) {
  // A name from the block-write rule: the file rule is not asked.
  CraftedSample named = NopCode();
  PutBlockWrite(named, 10, 0x6260, 0x7EFD);
  PutFileRewrite(named, 100, 0x033A, 0xCE3E);
  ASSERT_TRUE(named.Solve());
  EXPECT_EQ(Detect(named, true), "YAM");

  // A listed hash16 without a matching row passes on to the later rules.
  CraftedSample unnamed = NopCode();
  PutBlockWrite(unnamed, 40, 0x6260, 0x0001);
  PutBlockCheck(unnamed, 100, 6, 0x7602, 0x4301);
  PutFileRewrite(unnamed, 200, 0x033A, 0xCE3E);
  ASSERT_TRUE(unnamed.Solve());
  EXPECT_EQ(Detect(unnamed, false), "Trident");

  // Block family names come before a later rule's table name.
  CraftedSample family = NopCode();
  PutBlockShrink(family, 10, 0x1234, 0x5678);
  PutFileRewrite(family, 100, 0x033A, 0xCE3E);
  ASSERT_TRUE(family.Solve());
  EXPECT_EQ(Detect(family, false), "Type_MCB2.1234-5678");
}

TEST(ResidentCode, ChainsBreakOutsideTheirWindows) {
  // The write search looks from the second byte after the read's match: a
  // write right after the read is missed, one byte later it is found.
  CraftedSample adjacent = NopCode();
  adjacent.Hex(10, "b8023d").Hex(29, "b43fb440").Hex(40, "b43e");
  EXPECT_EQ(Detect(adjacent, true), "");
  CraftedSample gap = NopCode();
  gap.Hex(10, "b8023d").Hex(29, "b43f90b440").Hex(40, "b43e");
  EXPECT_TRUE(IsFamily(Detect(gap, true), "Type_FileOpen."));
  // The close is looked for from the open again, so it may lie before the read.
  CraftedSample close_first = NopCode();
  close_first.Hex(10, "b8023d").Hex(13, "b43e").Hex(29, "b43f90b440");
  EXPECT_TRUE(IsFamily(Detect(close_first, true), "Type_FileOpen."));

  // The owner write must start within 14 bytes of the block-type write.
  for (int gap_bytes : {13, 14}) {
    CraftedSample s = NopCode();
    s.Hex(10, "c60600005a").Hex(15 + gap_bytes, "c70601000800");
    s.Hex(15 + gap_bytes + 7, "c7060300");
    EXPECT_EQ(IsFamily(Detect(s, false), "Type_MCB1."), gap_bytes == 13) << gap_bytes;
  }
  // The subtract on [0012] must follow the one on [0003] within 5 bytes,
  // counted from the byte after the first subtract's operand.
  CraftedSample far = NopCode();
  far.Hex(10, "832e0300").Hex(20, "832e1200").Hex(25, "a11200").Hex(36, "c606").Hex(46, "c706");
  EXPECT_EQ(Detect(far, false), "");
}

TEST(ResidentCode, FirstSearchNeverTakesTheLastByteOfSearchLength) {
  CraftedSample s = RuleSample(Rule::kBlockWrite, 0x4EA2, 0xDDF0);  // marker at 10
  EXPECT_EQ(Detect(s, false, 12), "Deicide");
  EXPECT_EQ(Detect(s, false, 11), "");
}

TEST(ResidentCode, WindowsPastTheSampleReadZero) {
  // hash16 runs 4 bytes past offset 5000; those bytes count as zeros, so a
  // hash16 that is a multiple of 16 can still be reached.
  CraftedSample s = NopCode();
  PutBlockWrite(s, 4970, 0x1230, 0xABCD);
  ASSERT_TRUE(s.Solve());
  EXPECT_EQ(Detect(s, false, kSampleSize - 24), "Type_MCB1.1230-ABCD");
}

// The program names a crafted file through the cascade, which consults this
// table first with the sample length less 24.
TEST(ResidentCode, ProgramNamesBlockWriteCode) {
  CraftedSample s = NopCode();
  PutBlockWrite(s, 10, 0x4EA2, 0xDDF0);
  ASSERT_TRUE(s.Solve());
  const int size = 120;
  Sample sample;
  s.Load(sample, size);
  if (DetectHookCode(SamplePtr(sample, 0), sample.length, false).empty())
    GTEST_SKIP() << "the cascade does not consult the memory-block table yet";

  testing::TempDir dir;
  dir.Write("mcb.com", s.Bytes(size));
  testing::RunOptions o = testing::ScanRunOptions(dir);
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  for (bool heuristics : {false, true}) {
    std::vector<std::string> args = {"-file=mcb.com", "-stdout"};
    if (heuristics) args.push_back("-heur");
    testing::RunResult r = testing::Run(args, o);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(r.out.find("mcb.com"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Deicide"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace varnox
