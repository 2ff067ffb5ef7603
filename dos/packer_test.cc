// Tests of the packer and decryptor-loop detector on crafted loop code.
#include "dos/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CraftedSample;
using testing::Put;

constexpr std::uint8_t kJnz = 0x75;
constexpr std::uint8_t kLoop = 0xE2;

// Loop code as the detector sees it: MOV r,imm16 for each register of the
// pattern (AX first, 2 bits each), repeats of the first MOV up to `movs`,
// `fillers` NOPs, eight bytes that hash to key_s, then the loop instruction.
struct LoopCode {
  std::uint16_t reg_pattern = 0x5000;  // AX and CX
  std::uint8_t op = kJnz;
  std::uint8_t disp = 0xF0;
  std::uint16_t key_s = 0;
  int movs = 0;
  int fillers = 0;
  std::uint16_t cx = 0x0101;
  std::size_t length = 200;
};

CraftedSample Craft(const LoopCode& c) {
  CraftedSample s(c.length);
  s.Put(0, {0x0E, 0x1F});  // PUSH CS / POP DS: matches no start form
  std::int64_t at = 7;
  int movs = 0;
  std::uint8_t first[3] = {0xB8, 0, 0};  // MOV AX,0000 unless a register is loaded
  for (int r = 0; r < 8; ++r) {
    if (((c.reg_pattern >> (2 * (7 - r))) & 3) == 0) continue;
    std::uint16_t imm = r == 1 ? c.cx : 0x0101;
    std::uint8_t mov[3] = {static_cast<std::uint8_t>(0xB8 + r), static_cast<std::uint8_t>(imm),
                           static_cast<std::uint8_t>(imm >> 8)};
    if (movs == 0) std::copy(mov, mov + 3, first);
    s.Put(at, {mov[0], mov[1], mov[2]});
    at += 3;
    ++movs;
  }
  for (; movs < c.movs; ++movs, at += 3) s.Put(at, {first[0], first[1], first[2]});
  for (int i = 0; i < c.fillers; ++i) s.Put(at++, {0x90});
  s.Key8(at, c.key_s);
  s.Put(at + 8, {c.op, c.disp});
  return s;
}

// The loop code for a KeyP: a displacement and a register pattern that add
// up to it with the wanted opcode (or, when none fits, the other one).
LoopCode ForKeys(std::uint16_t key_p, std::uint16_t key_s, std::uint8_t op = kJnz) {
  for (std::uint8_t o : {op, op == kJnz ? kLoop : kJnz}) {
    for (int disp = 0xC0; disp <= 0xFF; ++disp) {
      std::uint16_t pattern = static_cast<std::uint16_t>(key_p - (disp * 256 + o));
      bool valid = true;
      int registers = 0;
      for (int r = 0; r < 8; ++r) {
        int bits = (pattern >> (2 * r)) & 3;
        valid = valid && bits <= 1;
        registers += bits;
      }
      if (!valid || registers < 2) continue;
      LoopCode c;
      c.reg_pattern = pattern;
      c.op = o;
      c.disp = static_cast<std::uint8_t>(disp);
      c.key_s = key_s;
      return c;
    }
  }
  ADD_FAILURE() << "no loop code gives KeyP " << key_p;
  return LoopCode();
}

std::string Detect(const LoopCode& c, bool heuristics) {
  CraftedSample s = Craft(c);
  Sample sample;
  s.Load(sample);
  return DetectPacker(SamplePtr(sample, 0), sample.length, heuristics).str();
}

TEST(Packer, TableNamesTheLoopWithOrWithoutHeuristics) {
  struct Case {
    std::uint16_t key_p, key_s;
    const char* name;
  } cases[] = {
      {34, 24892, "Raubkopie (1888a)"},
      {1250, 14020, "Ietv"},
      {1250, 14002, "Davis"},
      {1654, 22437, "[TBAV]"},
      {1658, 22437, "[TBAV]"},
      {2274, 51146, "ASBV"},
      {2274, 53194, "ASBV"},
      {2274, 20426, "ASBV"},
      {2274, 18378, "ASBV"},
      {2274, 57294, "ASBV"},
      {10869, 14143, "Tack"},
      {10869, 21591, "[PKLite20]"},
      {10869, 26171, "I_Am"},
      {18919, 23983, "FGT"},
      {18919, 23986, "FGT.New"},
      {62581, 28074, "[upx32]"},
      {63929, 61637, "[Norton95]"},
      {65255, 1898, "DieHard"},
      // KeyS AND 0FFF = 0DF, whatever the top digit.
      {19495, 0x00DF, "Jerusalem"},
      {19495, 0xF0DF, "Jerusalem"},
      // KeyS strictly above 4500.
      {58229, 0x4501, "Leprosy"},
      {58229, 0xFFFF, "Leprosy"},
  };
  for (const Case& c : cases) {
    for (bool heur : {false, true}) {
      EXPECT_EQ(Detect(ForKeys(c.key_p, c.key_s), heur), c.name)
          << c.key_p << "/" << c.key_s << (heur ? " -heur" : "");
    }
  }
}

TEST(Packer, KeysBesideTheEntriesAreNoName) {
  struct Case {
    std::uint16_t key_p, key_s;
  } cases[] = {
      {34, 24893},     {1654, 22436},   {19495, 0x00DE}, {19495, 0x01DF},
      {58229, 0x4500}, {58229, 0x0001}, {65254, 1898},   {18919, 23984},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(ForKeys(c.key_p, c.key_s), false), "") << c.key_p << "/" << c.key_s;
    // With -heur these few MOVs make it the generic family of the two keys.
    EXPECT_EQ(Detect(ForKeys(c.key_p, c.key_s), true),
              "Type_FamW." + HexStr(c.key_p, 4).str() + "-" + HexStr(c.key_s, 4).str());
  }
}

TEST(Packer, FallbacksOfKeyPsWhoseEntriesDoNotHold) {
  struct Case {
    std::uint16_t key_p, key_s;
    const char* plain;
    const char* heur;
  } cases[] = {
      {2790, 0x1234, "Type_Fam2W.1234?", "Type_Fam2W.1234?"},
      {2790, 0x0000, "Type_Fam2W.0000?", "Type_Fam2W.0000?"},
      {10869, 0xABCD, "", "Type_Fam1aW.ABCD"},
      {10869, 21591, "[PKLite20]", "[PKLite20]"},  // an entry that holds wins
      {10978, 0xBEEF, "", "Type_Fam1bW.BEEF"},
      {15221, 0x00AB, "", "Type Pure.New? [00AB]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(ForKeys(c.key_p, c.key_s), false), c.plain) << c.key_p;
    EXPECT_EQ(Detect(ForKeys(c.key_p, c.key_s), true), c.heur) << c.key_p;
  }
}

TEST(Packer, OnlyReadsOf150To5000BytesAreExamined) {
  for (std::size_t length : {149, 150, 5000, 5001}) {
    LoopCode c = ForKeys(65255, 1898);
    c.length = length;
    bool examined = length >= 150 && length <= 5000;
    EXPECT_EQ(Detect(c, true), examined ? "DieHard" : "") << length;
  }
}

class PackerScan : public ::testing::Test {
 protected:
  std::string Heur(CraftedSample& s) {
    s.Load(sample);
    return DetectPacker(SamplePtr(sample, 0), sample.length, true).str();
  }
  Sample sample;
};

TEST_F(PackerScan, LoopMustBeBackwardAndFrom7To112) {
  CraftedSample none(200);
  none.Put(7, {0xB8, 1, 1, 0xB9, 1, 1});
  EXPECT_EQ(Heur(none), "");
  // A loop at 5 lies before the scan; forward jumps are no loop.
  CraftedSample early = none;
  early.Put(5, {kLoop, 0xF0}).Put(13, {kJnz, 0xBF, kLoop, 0x7F});
  EXPECT_EQ(Heur(early), "");
  // The last opcode the scan tests is at 112.
  CraftedSample last = none;
  last.Put(112, {kLoop, 0xC0});
  EXPECT_EQ(Heur(last).substr(0, 10), "Type_FamW.");
  CraftedSample beyond = none;
  beyond.Put(113, {kLoop, 0xC0});
  EXPECT_EQ(Heur(beyond), "");
}

TEST_F(PackerScan, KeysFromRegistersLoopWordAndTheBytesBefore) {
  // MOV CX,0101 / MOV DX,0101, eight bytes 00 .. 07, JNZ -16.
  CraftedSample s(200);
  s.Put(7, {0xB9, 1, 1, 0xBA, 1, 1});
  s.Put(13, {0, 1, 2, 3, 4, 5, 6, 7, kJnz, 0xF0});
  // RegPattern 1400 + loop word F075; KeyS = ShiftSum8 of 00 .. 07.
  EXPECT_EQ(Heur(s), "Type_FamW.0475-1C6F");
}

TEST_F(PackerScan, ImmediatesAreScannedAsCodeToo) {
  // MOV DX,01BB holds MOV BX,01xx in its last two bytes: two MOVs.
  CraftedSample s(200);
  s.Put(7, {0xBA, 0xBB, 0x01, 0x02});
  s.Put(11, {0, 0, 0, 0, 0, 0, 0, 0, kJnz, 0xF0});
  EXPECT_EQ(Heur(s), "Type_FamW." + HexStr(0x0500 + 0xF075, 4).str() + "-0000");
}

TEST(Packer, FewerThanTwoMovsOrEightAndMoreAreNoFamily) {
  for (int movs : {1, 2, 7, 8}) {
    LoopCode c;
    c.reg_pattern = 0x4000;  // AX only
    c.movs = movs;
    c.key_s = 0x0102;
    std::string family = "Type_FamW." + HexStr(0x4000 + 0xF075, 4).str() + "-0102";
    EXPECT_EQ(Detect(c, true), movs >= 2 && movs < 8 ? family : "") << movs;
    EXPECT_EQ(Detect(c, false), "") << movs;
  }
}

// Eleven MOVs, all eight registers loaded, seven fillers and LOOP -2F: the
// loop of a known family whose count names the variant.
LoopCode EbbelWoi(std::uint16_t cx, std::uint8_t disp = 0xD1) {
  LoopCode c;
  c.reg_pattern = 0x5555;
  c.movs = 11;
  c.fillers = 7;
  c.cx = cx;
  c.op = kLoop;
  c.disp = disp;
  c.key_s = 0x2222;
  return c;
}

TEST(Packer, VariantByLoopCount) {
  EXPECT_EQ(Detect(EbbelWoi(979), false), "EbbelWoi.QUXd");
  EXPECT_EQ(Detect(EbbelWoi(988, 0xDA), false), "EbbelWoi.QUXa");
  // The counts go with their own displacement only.
  EXPECT_EQ(Detect(EbbelWoi(988), false), "");
  // Six fillers, ten MOVs or a register pattern below 5397 are not it.
  LoopCode fillers = EbbelWoi(979);
  fillers.fillers = 6;
  EXPECT_EQ(Detect(fillers, true), "");
  LoopCode movs = EbbelWoi(979);
  movs.movs = 10;
  EXPECT_EQ(Detect(movs, false), "");
  LoopCode pattern = EbbelWoi(979);
  pattern.reg_pattern = 5397;  // CX DX BX BP SI DI
  EXPECT_EQ(Detect(pattern, false), "EbbelWoi.QUXd");
  pattern.reg_pattern = 5396;  // CX DX BX BP SI
  EXPECT_EQ(Detect(pattern, false), "");
  // The family rule of -heur then names the count.
  EXPECT_EQ(Detect(pattern, true), "Type_EbbelWoi (979)");
}

TEST(Packer, FamilyByLoopCountOnlyWithHeuristics) {
  struct Case {
    std::uint16_t reg_pattern, cx;
    std::uint8_t op, disp;
    const char* name;
  } cases[] = {
      {0x5555, 769, kLoop, 0xF0, "Type_EbbelWoi (769)"},
      {0x5555, 4351, kLoop, 0xF0, "Type_EbbelWoi (4.351)"},
      {0x5555, 768, kLoop, 0xF0, ""},
      {0x5555, 4352, kLoop, 0xF0, ""},
      {0x5555, 1000, kJnz, 0xF0, ""},
      // KeyP, not the register pattern, is held against 5397: 5000 + C4E2
      // wraps to 14E2 (5346), 5000 + C5E2 to 15E2 (5602).
      {0x5000, 1000, kLoop, 0xC4, ""},
      {0x5000, 1000, kLoop, 0xC5, "Type_EbbelWoi (1.000)"},
  };
  for (const Case& c : cases) {
    LoopCode code = EbbelWoi(c.cx, c.disp);
    code.reg_pattern = c.reg_pattern;
    code.op = c.op;
    EXPECT_EQ(Detect(code, true), c.name) << c.cx << " " << int(c.disp);
    EXPECT_EQ(Detect(code, false), "") << c.cx;
  }
}

// The built program on a crafted file: a table name is a finding, a packer
// in square brackets is not, and a fallback of -heur only with it.
class PackerProgram : public ::testing::Test {
 protected:
  testing::RunResult Scan(const LoopCode& c, bool heur) {
    dir_.Write("loop.com", Craft(c).str());
    std::vector<std::string> args = {"-file=loop.com"};
    if (heur) args.push_back("-heur");
    return testing::Run(args, testing::ScanRunOptions(dir_));
  }
  testing::TempDir dir_;
};

TEST_F(PackerProgram, TableNameIsAFinding) {
  for (bool heur : {false, true}) {
    testing::RunResult r = Scan(ForKeys(58229, 0x7000), heur);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(r.out.find("loop.com"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Leprosy\n"), std::string::npos) << r.out;
  }
}

TEST_F(PackerProgram, BracketedNameIsNoFinding) {
  for (bool heur : {false, true}) {
    testing::RunResult r = Scan(ForKeys(10869, 21591), heur);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("PKLite20"), std::string::npos) << r.out;
    EXPECT_NE(testing::StatLine(r.out, "Suspicious files").find(" 0 "), std::string::npos) << r.out;
  }
}

TEST_F(PackerProgram, FamilyFallbackOnlyWithHeuristics) {
  testing::RunResult plain = Scan(ForKeys(10869, 0x4242), false);
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  testing::RunResult heur = Scan(ForKeys(10869, 0x4242), true);
  EXPECT_EQ(heur.exit_code, 5) << heur.out;
  EXPECT_NE(heur.out.find("Type_Fam1aW.4242\n"), std::string::npos) << heur.out;
}

// The pass reads a window that lies inside the sample without checking each
// byte; the same bytes so near the end that the window runs past it are read
// byte by byte with zeros beyond. Both reads must give the same verdict.
TEST(Packer, WindowAtTheSampleEndReadsAsTheSameBytesAtTheStart) {
  static constexpr std::uint8_t kAlphabet[] = {0xB8, 0xB9, 0xBA, 0xBF, 0xF7, 0xDA, 0x90, 0xF8,
                                               0x75, 0xE2, 0xC0, 0xF0, 0xD1, 0x00, 0x01, 0x13};
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int named = 0;
  Sample sample;
  for (int round = 0; round < 3000; ++round) {
    const int visible = 20 + pick(95);  // offsets 0 ... visible - 1 hold bytes
    std::uint8_t bytes[120] = {};
    for (int i = 0; i < visible; ++i) bytes[i] = kAlphabet[pick(std::size(kAlphabet))];
    const std::uint16_t length = static_cast<std::uint16_t>(150 + pick(300));
    const bool heuristics = pick(2) == 0;
    const std::span<const std::uint8_t> code(bytes, static_cast<std::size_t>(visible));
    sample.Clear();
    Put(sample, 0, code);
    const Str255 at_start = DetectPacker(SamplePtr(sample, 0), length, heuristics);
    sample.Clear();
    const std::int64_t end = kSampleSize - visible;
    Put(sample, end, code);
    ASSERT_EQ(DetectPacker(SamplePtr(sample, end), length, heuristics), at_start) << "round " << round;
    named += !at_start.empty();
  }
  EXPECT_GT(named, 0);  // the loop code is frequent enough to be named at times
}

}  // namespace
}  // namespace varnox
