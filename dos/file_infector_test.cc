// Tests of the file-infector code pattern detector on crafted infection code.
#include "dos/file_infector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/pair_index.h"
#include "dos/pattern.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CraftedSample;

constexpr std::size_t kLength = 300;

// Each layout holds one group's patterns, the hashed window set to key. The
// first two bytes (PUSH CS / POP DS) match no start form, so a file of these
// bytes is examined from its first byte.
CraftedSample Base() {
  CraftedSample s(kLength);
  s.Put(0, {0x0E, 0x1F});
  return s;
}

// MOV AH,4E at 20, the hash of 27 .. 42, MOV AX,3D02, MOV AH,3E, MOV AH,40.
CraftedSample FindOpen(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(20, "b44e").Key16(27, key16).Hex(50, "b8023d").Hex(53, "b43e").Hex(55, "b440");
  return s;
}
// ... with a CALL 0 near the start.
CraftedSample FindOpenReloc(std::uint16_t key16) { return FindOpen(key16).Hex(2, "e80000"); }
// ... with MOV CX,0003 at 70: the hash of 68 .. 75 includes it.
CraftedSample FindOpenCount3(std::uint16_t key8) {
  CraftedSample s = FindOpen(0x1111);
  s.Hex(70, "b90300").Key8(68, key8);
  return s;
}
// MOV AH,4E, MOV AH,3D / MOV AL,02, MOV AH,3E, MOV AH,40.
CraftedSample FindOpenAl(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(20, "b44e").Key16(27, key16).Hex(50, "b43db002").Hex(54, "b43e").Hex(56, "b440");
  return s;
}
// CALL 0 / POP SI / SUB SI,0103: the hash of 8 .. 23 starts inside the SUB.
CraftedSample Delta(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(3, "e800005e81ee").Key16(8, key16);
  return s;
}
// MOV AH,1A / MOV DX,0080 / INT 21 at 10, the hash of 23 .. 38, MOV AX,5701.
CraftedSample DtaDate(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(10, "b41aba8000cd21").Key16(23, key16).Hex(40, "b80157");
  return s;
}
// MOV AH,1A at 10, the hash of 12 .. 27, MOV AX,5701 then MOV AH,3E / INT 21.
CraftedSample DateClose(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(10, "b41a").Key16(12, key16).Hex(40, "b80157").Hex(50, "b43ecd21");
  return s;
}
// MOV AX,1220 at 10, the hash of 15 .. 30, MOV AX,1216, MOV BL,ES:[DI].
CraftedSample Multiplex(std::uint16_t key16) {
  CraftedSample s = Base();
  s.Hex(10, "b82012").Key16(15, key16).Hex(31, "b81612").Hex(34, "268a1d");
  return s;
}
// MOV BYTE [0100],xx / MOV WORD [0101],yyyy: the hash of 16 .. 23.
CraftedSample Dropper1(std::uint16_t key8) {
  CraftedSample s = Base();
  s.Hex(10, "c6060001e9").Hex(15, "c7060101").Key8(16, key8);
  return s;
}
// MOV WORD [0100],yyyy / MOV BYTE [0102],xx: the hash of 16 .. 23.
CraftedSample Dropper2(std::uint16_t key8) {
  CraftedSample s = Base();
  s.Hex(10, "c7060001e9ff").Hex(16, "c6060201").Key8(16, key8);
  return s;
}

using Layout = CraftedSample (*)(std::uint16_t);

std::string Detect(const CraftedSample& s, bool heuristics) {
  Sample sample;
  s.Load(sample);
  return DetectFileInfector(SamplePtr(sample, 0), sample.length, heuristics).str();
}

TEST(FileInfector, TablesNameTheCodeWithOrWithoutHeuristics) {
  struct Case {
    Layout layout;
    std::uint16_t key;
    const char* name;
  } cases[] = {
      {FindOpenReloc, 618, "_189 (?)"},
      {FindOpenReloc, 14495, "Cybertech"},
      {FindOpenReloc, 62394, "Elvira I_5"},
      {FindOpenCount3, 1033, "SMEG:Trivial"},
      {FindOpenCount3, 1154, "HtTM.Dumb.A"},
      {FindOpenCount3, 1170, "HtTM.Dumb.B"},
      {FindOpen, 386, "ARCV (250a)"},
      {FindOpenAl, 204, "Burger"},
      {FindOpenAl, 481, "Burger"},
      {FindOpenAl, 646, "Burger"},
      {FindOpenAl, 15581, "Burger"},
      {FindOpenAl, 15818, "Burger"},
      {FindOpenAl, 44139, "Burger"},
      {FindOpenAl, 64890, "Mephisto.G1"},
      {Delta, 376, "Neither"},
      {Delta, 2056, "Wintermute"},
      {Delta, 64677, "Undying"},
      {DtaDate, 12216, "PS-MPC.Tiny"},
      {DtaDate, 16462, "PS-MPC"},
      {DtaDate, 47617, "Estonia"},
      {DtaDate, 48553, "Fulld"},
      {DtaDate, 53280, "VLAD.Prodigy"},
      {DtaDate, 57272, "HtTM.Tiny"},
      {DateClose, 1463, "PS-MPC.Page"},
      {DateClose, 64590, "Kobrin"},
      {Multiplex, 328, "VLAD"},
      {Multiplex, 332, "VLAD.Dir"},
      {Multiplex, 14005, "VLAD"},
      {Multiplex, 15164, "VLAD"},
      {Dropper1, 2107, "Horns"},
      {Dropper1, 24058, "DAME.Lame"},
      {Dropper1, 42711, "Neuroquila.N8fall.B"},
      {Dropper2, 1326, "PHX"},
      {Dropper2, 1838, "PHX"},
      {Dropper2, 1902, "PHX"},
      {Dropper2, 1998, "PHX"},
      {Dropper2, 3006, "PHX"},
      {Dropper2, 3054, "PHX"},
      {Dropper2, 64910, "PHX"},
      {Dropper2, 13265, "Natas (Generation-1)"},
      {Dropper2, 13313, "Natas (Generation-1)"},
      {Dropper2, 13477, "Natas (Generation-1)"},
      {Dropper2, 13481, "Natas (Generation-1)"},
      {Dropper2, 13497, "Natas (Generation-1)"},
      {Dropper2, 64348, "PCBB"},
      {Dropper2, 64930, "PCBB"},
      {Dropper2, 65114, "PCBB"},
  };
  for (const Case& c : cases) {
    for (bool heur : {false, true})
      EXPECT_EQ(Detect(c.layout(c.key), heur), c.name) << c.name << " " << c.key << heur;
  }
}

// The chain's gate before this detector (MayNameFileInfector, read from the
// pair index) says yes on each group's layout wherever the detector names
// it, at full and at cut lengths, with indexes of the chain's reach and
// ending around the ends of the windows; and no on code with none of them.
TEST(FileInfector, GateSeesEachGroup) {
  const Layout layouts[] = {FindOpen, FindOpenReloc, FindOpenCount3, FindOpenAl, Delta,
                            DtaDate,  DateClose,     Multiplex,      Dropper1,   Dropper2};
  int named = 0;
  for (Layout layout : layouts) {
    for (const std::uint16_t key : {386, 2056, 12216, 1463, 328, 2107, 1326, 0x1234}) {
      const CraftedSample code = layout(key);
      for (const int length : {300, 60, 24, 12}) {
        Sample sample;
        code.Load(sample, static_cast<std::size_t>(length));
        const auto len = static_cast<std::uint16_t>(length);
        if (DetectFileInfector(SamplePtr(sample, 0), len, true).empty()) continue;
        ++named;
        std::vector<int> lasts = {length - 4, length - 3, length - 2, length - 1, length + 256};
        for (int last = 0; last <= 40; ++last) lasts.push_back(last);
        for (const int last : lasts) {
          PairIndex index(sample.bytes, last);
          EXPECT_TRUE(MayNameFileInfector(SamplePtr(sample, 0, &index), len)) << length << " last " << last;
        }
      }
    }
  }
  EXPECT_GT(named, 60);
  Sample sample;
  Base().Load(sample, 300);
  PairIndex index(sample.bytes, 300 + 256);
  EXPECT_FALSE(MayNameFileInfector(SamplePtr(sample, 0, &index), 300));
}

TEST(FileInfector, KeysInNoRowNameTheFamilyOnlyWithHeuristics) {
  struct Case {
    Layout layout;
    std::uint16_t key;
    const char* family;
  } cases[] = {
      {FindOpenReloc, 0x1234, "Type FReloc1.1234"},
      {FindOpenCount3, 0x0ABC, "Type File1a.0ABC"},
      {FindOpen, 0x0183, "Type_File1b.0183"},  // 387, one above the row
      {FindOpenAl, 0x00CB, "Type File2.00CB"},  // 203, one below a row
      {Delta, 0x0177, "Type_File03.0177"},
      {DtaDate, 0xBEEF, "Type_DTA.BEEF"},
      {DateClose, 0x0000, "Type_FamDumb.0000"},
      {Multiplex, 0xFFFF, "Type_Int2Fh.FFFF"},
      {Dropper1, 0x4242, "Type Dropper1.4242"},
      {Dropper2, 0x1000, "Type Dropper2.1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.layout(c.key), false), "") << c.family;
    EXPECT_EQ(Detect(c.layout(c.key), true), c.family);
  }
}

TEST(FileInfector, FirstGroupWhosePatternsAreAllFoundDecides) {
  // Find/open/close/write with a CALL 0 and a SUB SI: the first group
  // decides, even with nothing to name, and the delta rule is not tried.
  CraftedSample both = FindOpen(0x1234);
  both.Hex(3, "e800005e81ee");
  CraftedSample delta_only = Base();
  delta_only.Hex(3, "e800005e81ee").Key16(8, 2056);
  ASSERT_EQ(Detect(delta_only, false), "Wintermute");
  both.Key16(8, 2056);
  EXPECT_EQ(Detect(both, false), "");
  EXPECT_EQ(Detect(both, true).substr(0, 13), "Type FReloc1.");
  // Without MOV AH,40 the first two groups fail and the next one decides.
  CraftedSample no_write = both;
  no_write.Hex(55, "9090");
  EXPECT_EQ(Detect(no_write, false), "Wintermute");
}

TEST(FileInfector, ChainedSearchesStartWhereTheRuleSays) {
  // MOV AH,3E before the open, or past the 127 candidates after it, is not seen.
  CraftedSample close_first = Base();
  close_first.Hex(10, "b43e").Hex(20, "b44e").Key16(27, 386).Hex(50, "b8023d").Hex(55, "b440");
  EXPECT_EQ(Detect(close_first, true), "");
  CraftedSample far = FindOpen(386);
  far.Hex(53, "9090").Hex(53 + 126, "b43e");
  EXPECT_EQ(Detect(far, false), "ARCV (250a)");
  far.Hex(53 + 126, "9090").Hex(53 + 127, "b43e");
  EXPECT_EQ(Detect(far, true), "");
  // The open must follow MOV AH,4E within 128 bytes from its fourth byte.
  CraftedSample open_far = FindOpen(386);
  open_far.Hex(50, "909090").Hex(23 + 126, "b8023d").Hex(23 + 129, "b43eb440");
  EXPECT_EQ(Detect(open_far, false), "ARCV (250a)");
  open_far.Hex(23 + 126, "90").Hex(23 + 127, "b8023d").Hex(23 + 130, "b43eb440");
  EXPECT_EQ(Detect(open_far, true), "");
}

TEST(FileInfector, OpenByAlInEitherOrder) {
  CraftedSample al_first = Base();
  al_first.Hex(20, "b44e").Key16(27, 44139).Hex(50, "b002b43d").Hex(54, "b43eb440");
  EXPECT_EQ(Detect(al_first, false), "Burger");
  // MOV AH,3D / MOV AL,02 is searched first and the rest must follow it.
  CraftedSample both = al_first;
  both.Hex(140, "b43db002");
  EXPECT_EQ(Detect(both, true), "");
}

TEST(FileInfector, RelocatedOpenByAlHasNoTable) {
  CraftedSample burger = FindOpenAl(44139);
  burger.Hex(2, "e80000");
  EXPECT_EQ(Detect(burger, false), "");
  EXPECT_EQ(Detect(burger, true), "Type FReloc2.AC6B");
  // A zero key names nothing, even with -heur.
  CraftedSample zero = FindOpenAl(0);
  zero.Hex(2, "e80000");
  EXPECT_EQ(Detect(zero, true), "");
  // CALL 0 with its marker at 62 is still inside the first 64 bytes, at 63 not.
  CraftedSample at62 = FindOpenAl(44139);
  at62.Hex(62, "e80000");
  EXPECT_EQ(Detect(at62, true), "Type FReloc2.AC6B");
  CraftedSample at63 = FindOpenAl(44139);
  at63.Hex(63, "e80000");
  EXPECT_EQ(Detect(at63, true), "Burger");
}

TEST(FileInfector, CountRuleSearchesFromOffset9) {
  CraftedSample early = FindOpen(386);
  early.Hex(8, "b90300");
  EXPECT_EQ(Detect(early, false), "ARCV (250a)");
  CraftedSample at9 = FindOpen(386);
  at9.Hex(9, "b90300").Key8(7, 1033);
  EXPECT_EQ(Detect(at9, false), "SMEG:Trivial");
}

TEST(FileInfector, IvpDecryptorAtTheEndOfTheRead) {
  struct Case {
    std::size_t length;
    std::int64_t at;  // where MOV [BX],AH / INC BX / LOOP lies
    bool ivp;
  } cases[] = {
      {300, 300 - 81, true},
      {300, 300 - 82, false},  // before the last 81 bytes
      {300, 300 - 4, true},    // its LOOP is the last byte read
      {65, 30, true},          // the window begins before offset 0
      {64, 30, false},         // 64 bytes or fewer: no such rule
  };
  for (const Case& c : cases) {
    CraftedSample s(c.length);
    s.Hex(3, "e800005e81ee").Key16(8, 0x0177).Hex(c.at, "882743e2");
    EXPECT_EQ(Detect(s, false), c.ivp ? "IVP" : "") << c.length << " " << c.at;
    EXPECT_EQ(Detect(s, true), c.ivp ? "IVP" : "Type_File03.0177") << c.length << " " << c.at;
  }
  CraftedSample other = Delta(0x0177);
  other.Hex(kLength - 50, "302446e2");
  EXPECT_EQ(Detect(other, false), "IVP");
  // A table row comes first.
  CraftedSample named = Delta(376);
  named.Hex(kLength - 50, "302446e2");
  EXPECT_EQ(Detect(named, false), "Neither");
}

TEST(FileInfector, UnpackingDropperIsNoDropper) {
  CraftedSample s = Dropper2(1326);
  s.Hex(100, "fec047e2f861c706");
  EXPECT_EQ(Detect(s, false), "");
  EXPECT_EQ(Detect(Dropper2(0x1000).Hex(100, "fec047e2f861c706"), true), "");
  // The first dropper's code is not affected.
  EXPECT_EQ(Detect(Dropper1(2107).Hex(100, "fec047e2f861c706"), false), "Horns");
}

TEST(FileInfector, SevenBytesAreNotExamined) {
  CraftedSample s(8);
  s.Hex(0, "c6060001c7060101");
  Sample sample;
  s.Load(sample);
  EXPECT_EQ(DetectFileInfector(SamplePtr(sample, 0), 8, true).str(), "Type Dropper1." +
                HexStr(ShiftSum8(SamplePtr(sample, 6)), 4).str());
  EXPECT_EQ(DetectFileInfector(SamplePtr(sample, 0), 7, true).str(), "");
}

// The built program on crafted files.
class FileInfectorProgram : public ::testing::Test {
 protected:
  testing::RunResult Scan(const CraftedSample& s, bool heur) {
    dir_.Write("infect.com", s.str());
    std::vector<std::string> args = {"-file=infect.com"};
    if (heur) args.push_back("-heur");
    return testing::Run(args, testing::ScanRunOptions(dir_));
  }
  testing::TempDir dir_;
};

TEST_F(FileInfectorProgram, TableNameIsReportedWithOrWithoutHeuristics) {
  for (bool heur : {false, true}) {
    testing::RunResult r = Scan(Dropper1(2107), heur);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(r.out.find("infect.com"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Horns\n"), std::string::npos) << r.out;
  }
}

TEST_F(FileInfectorProgram, FamilyNameOnlyWithHeuristics) {
  testing::RunResult plain = Scan(FindOpenReloc(0x1234), false);
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  testing::RunResult heur = Scan(FindOpenReloc(0x1234), true);
  EXPECT_EQ(heur.exit_code, 5) << heur.out;
  EXPECT_NE(heur.out.find("Type FReloc1.1234\n"), std::string::npos) << heur.out;
}

}  // namespace
}  // namespace varnox
