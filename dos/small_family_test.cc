// Tests of the small family detectors on crafted entry code, and of the
// program naming crafted .com files through them.
#include "dos/small_family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/sample.h"
#include "dos/small_family_tables.h"
#include "testing/scan_test_support.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

// Bytes placed at an offset of the sample.
struct At {
  std::int64_t offset;
  std::vector<std::uint8_t> bytes;
};
using Layout = std::vector<At>;
using testing::Put;

// A zeroed sample of size bytes holding base, then overlay written over it.
testing::CraftedSample Crafted(const Layout& base, const Layout& overlay = {},
                               std::size_t size = kSampleSize) {
  testing::CraftedSample s(size);
  for (const Layout* layout : {&base, &overlay})
    for (const At& at : *layout) s.Put(at.offset, at.bytes);
  return s;
}

// The same bytes as a file of at least size bytes.
std::string FileBytes(const Layout& layout, std::size_t size = 64) {
  for (const At& at : layout)
    size = std::max(size, static_cast<std::size_t>(at.offset) + at.bytes.size());
  return Crafted(layout, {}, size).str();
}

std::vector<std::uint8_t> Repeat(std::uint8_t b, std::size_t n) { return std::vector<std::uint8_t>(n, b); }

class SmallFamily : public ::testing::Test {
 protected:
  // The sample of base with overlay written over it, at the entry.
  void Load(const Layout& base, const Layout& overlay = {}) { Crafted(base, overlay).Load(sample); }

  Sample sample;
  SamplePtr entry{sample, 0};
};

struct YesNoCase {
  const char* what;
  Layout overlay;
  bool expected;
};

// --- Cybertech: MOV SI / MOV CX / MOV DI, CLD LODSW XOR STOSW, LOOP ---

const Layout kCybertech = {
    {0, {0xBE, 0x00, 0x01}},        // MOV SI,0100
    {3, {0xB9, 0x10, 0x00}},        // MOV CX,0010
    {6, {0xBF, 0x00, 0x01}},        // MOV DI,0100
    {9, {0xFC, 0xAD}},              // CLD; LODSW
    {11, {0x35, 0x34, 0x12}},       // XOR AX,1234
    {14, {0xAB}},                   // STOSW
    {15, {0xE2, 0xF9}},             // LOOP back to the LODSW
    {17, {0xCD, 0x20}},             // INT 20
};

TEST_F(SmallFamily, Cybertech) {
  const YesNoCase cases[] = {
      {"the decryptor", {}, true},
      {"the MOVs at 31", {{0, Repeat(0, 17)}, {31, {0xBE, 0, 1, 0xB9, 0, 0, 0xBF, 0, 0, 0xFC, 0xAD, 0, 0, 0, 0xAB, 0xE2, 0xF0}}}, true},
      {"the MOVs at 32", {{0, Repeat(0, 17)}, {32, {0xBE, 0, 1, 0xB9, 0, 0, 0xBF, 0, 0, 0xFC, 0xAD, 0, 0, 0, 0xAB, 0xE2, 0xF0}}}, false},
      {"no MOV DI", {{6, {0xBA}}}, false},
      {"no STOSW", {{14, {0x90}}}, false},
      {"LOOP displacement EF", {{16, {0xEF}}}, false},
      {"LOOP displacement F0", {{16, {0xF0}}}, true},
      {"CLD at 63", {{9, Repeat(0, 8)}, {63, {0xFC, 0xAD, 0, 0, 0, 0xAB}}, {70, {0xE2, 0xF8}}}, true},
      {"CLD at 64", {{9, Repeat(0, 8)}, {64, {0xFC, 0xAD, 0, 0, 0, 0xAB}}, {70, {0xE2, 0xF8}}}, false},
      {"CLD inside the MOVs", {{8, {0xFC, 0xAD, 0, 0, 0, 0xAB}}, {9, {0x90, 0x90}}}, false},
      {"LOOP at 89", {{15, {0x90, 0x90}}, {89, {0xE2, 0xF0}}}, true},
      {"LOOP at 90", {{15, {0x90, 0x90}}, {90, {0xE2, 0xF0}}}, false},
      {"LOOP before the search start", {{11, {0xE2, 0xF0, 0x90}}, {15, {0x90, 0x90}}}, false},
  };
  for (const YesNoCase& c : cases) {
    Load(kCybertech, c.overlay);
    EXPECT_EQ(IsCybertech(entry), c.expected) << c.what;
  }
}

// --- Haifa: CS: XOR byte, INC/DEC pair, JNZ back ---

const Layout kHaifa = {
    {0, {0xBE, 0x00, 0x01}},        // MOV SI,0100
    {3, {0xB9, 0x20, 0x00}},        // MOV CX,0020
    {6, {0x2E, 0x80, 0x34, 0x55}},  // XOR byte CS:[SI],55
    {10, {0x46, 0x49}},             // INC SI; DEC CX
    {12, {0x75, 0xF4}},             // JNZ back
    {14, {0xB8, 0x00, 0x00}},       // MOV AX,0000 (the eighth typical byte)
    {17, {0xCD, 0x20}},
};

TEST_F(SmallFamily, Haifa) {
  // Without the pair at 10; eight 09 bytes keep the count of typical bytes.
  const Layout pair_late = {{10, {0x90, 0x90, 0x90, 0x90}}, {24, Repeat(0x09, 8)}};
  const YesNoCase cases[] = {
      {"the decryptor", {}, true},
      {"seven typical bytes", {{14, {0x90}}}, false},
      {"no CS: byte operation", {{6, {0x90}}}, false},
      {"CS: prefix without 80", {{7, {0xF6}}}, false},
      {"INC/DEC pair without the JNZ", {{12, {0x90}}}, false},
      {"JNZ without the pair", {{11, {0x90}}}, false},
      {"JNZ displacement F8", {{13, {0xF8}}}, false},
      // The walk stops at 90, where the pair alone decides.
      {"pair at 90 without a JNZ", {pair_late[0], pair_late[1], {90, {0x40, 0x47}}}, true},
      {"pair at 91", {pair_late[0], pair_late[1], {91, {0x40, 0x47}}}, false},
      {"pair at 89 without a JNZ", {pair_late[0], pair_late[1], {89, {0x40, 0x47}}}, false},
      {"pair far on with its JNZ", {pair_late[0], pair_late[1], {60, {0x47, 0x4F, 0x75, 0xF0}}}, true},
      {"2E 80 at 64", {{6, Repeat(0x90, 8)}, {20, Repeat(0x09, 8)}, {64, {0x2E, 0x80, 0, 0x46, 0x4B, 0x75, 0xF7}}}, true},
      {"2E 80 at 65", {{6, Repeat(0x90, 8)}, {20, Repeat(0x09, 8)}, {65, {0x2E, 0x80, 0, 0x46, 0x4B, 0x75, 0xF7}}}, false},
  };
  for (const YesNoCase& c : cases) {
    Load(kHaifa, c.overlay);
    EXPECT_EQ(IsHaifa(entry), c.expected) << c.what;
  }
}

// The count reads a window inside the sample without checking each byte;
// the same bytes so near the end that the window runs past it are read byte
// by byte with zeros beyond, and must give the same answer.
TEST(SmallFamilyWindow, HaifaAtTheSampleEndReadsAsTheSameBytesAtTheStart) {
  static constexpr std::uint8_t kAlphabet[] = {0x09, 0x2E, 0x80, 0x40, 0x46, 0x47, 0x4F,
                                               0x75, 0xF4, 0xB8, 0x90, 0x00};
  std::mt19937 rng(5150);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int found = 0;
  Sample sample;
  for (int round = 0; round < 4000; ++round) {
    const int visible = 8 + pick(27);  // fewer than the 35 bytes counted
    std::uint8_t bytes[40] = {};
    for (int i = 0; i < visible; ++i) bytes[i] = kAlphabet[pick(std::size(kAlphabet))];
    const std::span<const std::uint8_t> code(bytes, static_cast<std::size_t>(visible));
    sample.Clear();
    Put(sample, 0, code);
    const bool at_start = IsHaifa(SamplePtr(sample, 0));
    sample.Clear();
    const std::int64_t end = kSampleSize - visible;
    Put(sample, end, code);
    ASSERT_EQ(IsHaifa(SamplePtr(sample, end)), at_start) << "round " << round;
    found += at_start;
  }
  EXPECT_GT(found, 0);
}

// The three-MOV search and the first looks of the byte decryptor, Malta
// and the stack decoder read a window inside the sample together; the same bytes so near the end that the
// window runs past it are read byte by byte with zeros beyond, and must give
// the same verdict.
TEST(SmallFamilyWindow, MovSearchesAtTheSampleEndReadAsTheSameBytesAtTheStart) {
  struct Case {
    const char* what;
    Str255 (*detect)(SamplePtr, bool);
    std::vector<std::uint8_t> alphabet;
    int window;  // bytes read together; fewer are placed at the end
  };
  const Case cases[] = {
      {"TripleMov", DetectTripleMov,
       {0xB8, 0xBB, 0xBF, 0xB7, 0xC0, 0x40, 0x4F, 0xA6, 0xAD, 0x75, 0xE2, 0xF5, 0xF0, 0x2E, 0x00}, 48},
      {"ByteCrypt", DetectByteCrypt,
       {0xB8, 0xBE, 0x66, 0x80, 0x30, 0x34, 0x3F, 0x15, 0x40, 0x4F, 0x81, 0x75, 0xE2, 0x72, 0x00}, 33},
      {"Malta", [](SamplePtr s, bool) { return Str255(IsMalta(s) ? "Malta" : ""); },
       {0xB9, 0xBE, 0xBF, 0xAD, 0x35, 0xAB, 0xE2, 0xF0, 0xF5, 0x90, 0x9C, 0xB4, 0x30, 0xCD, 0x21, 0x00}, 87},
      {"StackDecoder", [](SamplePtr s, bool) { return DetectStackDecoder(s); },
       {0xB8, 0xBB, 0x48, 0x4B, 0x4F, 0x74, 0x75, 0xE2, 0xF0, 0xF8, 0xFC, 0x00, 0x90}, 82},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(3366);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int named = 0;
    Sample sample;
    for (int round = 0; round < 4000; ++round) {
      const int visible = 4 + pick(c.window - 4);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(visible));
      for (std::uint8_t& b : bytes) b = c.alphabet[static_cast<std::size_t>(pick(static_cast<int>(c.alphabet.size())))];
      const bool flag = pick(2) == 0;
      sample.Clear();
      Put(sample, 0, bytes);
      const Str255 at_start = c.detect(SamplePtr(sample, 0), flag);
      sample.Clear();
      const std::int64_t end = kSampleSize - visible;
      Put(sample, end, bytes);
      ASSERT_EQ(c.detect(SamplePtr(sample, end), flag), at_start) << c.what << " round " << round;
      named += !at_start.empty();
    }
    EXPECT_GT(named, 0) << c.what;
  }
}

// --- Malta: MOV, MOV, LODSW, XOR AX, STOSW, LOOP without the restore ---

const Layout kMalta = {
    {0, {0x90, 0x90, 0x90}},
    {3, {0xBE, 0x20, 0x01}},        // MOV SI,0120
    {6, {0xBF, 0x20, 0x01}},        // MOV DI,0120 (the second MOV)
    {9, {0x90}},
    {10, {0xB9, 0x10, 0x00}},       // MOV CX,0010
    {13, {0xAD}},                   // LODSW
    {14, {0x35, 0x34, 0x12}},       // XOR AX,1234
    {17, {0xAB}},                   // STOSW
    {18, {0xE2, 0xF9}},             // LOOP, distance 7
    {20, {0xC3}},
};

TEST_F(SmallFamily, Malta) {
  const std::vector<std::uint8_t> restore = {0x8E, 0xDD, 0x0E, 0x07, 0x33, 0xFF, 0xBE};
  const YesNoCase cases[] = {
      {"the decryptor", {}, true},
      {"the restore after the loop", {{20, restore}}, false},
      // The search covers the 64 bytes from the LOOP's displacement at 19;
      // its last byte, 82, is never a candidate.
      {"the restore at the last candidate", {{81, restore}}, false},
      {"the restore one byte further", {{82, restore}}, true},
      {"a version check", {{40, {0xB4, 0x30, 0xCD, 0x21}}}, false},
      {"a version check starting at 83", {{83, {0xB4, 0x30, 0xCD, 0x21}}}, false},
      {"a version check starting at 84", {{84, {0xB4, 0x30, 0xCD, 0x21}}}, true},
      {"seven typical bytes", {{0, {0, 0, 0}}, {9, {0}}}, false},
      {"an eighth at 83, the last counted", {{0, {0, 0, 0}}, {9, {0}}, {83, {0x90}}}, true},
      {"an eighth at 84", {{0, {0, 0, 0}}, {9, {0}}, {84, {0x90}}}, false},
      {"loop distance 8 exceeds the second MOV", {{19, {0xF8}}}, false},
      {"a far LOOP then a near one", {{18, {0xE2, 0xF0, 0xE2, 0xF9}}}, true},
      {"STOSW only right after the XOR", {{15, {0xAB}}, {17, {0x90}}}, false},
      {"no LODSW", {{13, {0x90}}}, false},
      // A forward LOOP reads as a negative distance, which passes.
      {"a forward LOOP", {{19, {0x05}}}, true},
  };
  for (const YesNoCase& c : cases) {
    Load(kMalta, c.overlay);
    EXPECT_EQ(IsMalta(entry), c.expected) << c.what;
  }
}

// --- Verdict detectors ---

struct VerdictCase {
  const char* what;
  Layout overlay;
  bool flag;
  const char* expected;
};

// MOV DI,0100 / MOV CX,0003 / ... / REP MOVSB at 24.
const Layout kMoveBack = {
    {12, {0x51, 0x90}},
    {14, {0xBF, 0x00, 0x01}},
    {17, {0xB9, 0x03, 0x00}},
    {20, {0x8B, 0xF2, 0x90, 0x90}},
    {24, {0xF3, 0xA4}},
    {26, {0xC3}},
};

TEST_F(SmallFamily, MoveBack) {
  const VerdictCase cases[] = {
      // Key 3 x ... over bytes 12 to 23 after byte 26: 0x4278 here.
      {"family name", {{26, {0x00}}}, true, "Type_FamVienna.[4278]"},
      {"family name without the flag", {{26, {0x00}}}, false, ""},
      {"key 258", {{23, {0x0A}}, {26, {0x10}}}, false, "Vienna"},
      {"key 1867", {{23, {0x3E}}, {26, {0x75}}}, true, "Inch"},
      {"key 4228", {{23, {0x69}}, {26, {0x63}}}, true, "Australian_Parasite"},
      {"LEA SI for the start", {{14, {0x8D, 0x76, 0x00}}, {26, {0x00}}}, true, "Type_FamVienna.[05CD]"},
      {"a count with 01 as its second byte", {{17, {0xB9, 0x40, 0x01}}, {26, {0x00}}}, true, "Type_FamVienna.[7CB0]"},
      {"count too large", {{18, {0x05}}}, true, ""},
      {"DI not at the start", {{15, {0x10}}}, true, ""},
      // A REP MOVSB before offset 12 is never examined.
      {"move at 11", {{0, {0xBF, 0x00, 0x01, 0xB9, 0x03, 0x00}}, {11, {0xF3, 0xA4}}, {24, {0, 0}}}, true, ""},
      {"move at 12", {{0, {0xBF, 0x00, 0x01, 0xB9, 0x03, 0x00}}, {12, {0xF3, 0xA4, 0}}, {24, {0, 0}}}, true, "Type_FamVienna.[3422]"},
      // The window ends at 60, or moves with a leading JMP short.
      {"move at 61", {{0, Repeat(0, 30)}, {48, {0xBF, 0, 1, 0xB9, 3, 0}}, {61, {0xF3, 0xA4}}}, true, ""},
      {"move at 61 behind a JMP short", {{0, {0xEB, 0x01}}, {2, Repeat(0, 28)}, {48, {0xBF, 0, 1, 0xB9, 3, 0}}, {61, {0xF3, 0xA4}}}, true, "Type_FamVienna.[C397]"},
      {"move before the jump target", {{0, {0xEB, 0x19}}}, true, ""},
  };
  for (const VerdictCase& c : cases) {
    Load(kMoveBack, c.overlay);
    EXPECT_EQ(DetectMoveBack(entry, c.flag).view(), c.expected) << c.what;
  }
}

// MOV DI / MOV CX / MOV SI, then LODSB, XOR AL, STOSB and a LOOP: an
// in-place decryptor. Its first MOV loads DI, which the MOV-chain detector
// earlier in the chain steps over as a plain three-byte instruction, so
// that detector finds only two MOVs and leaves the sample to this one.
const Layout kTripleMov = {
    {0, {0xBF, 0x00, 0x01, 0xB9, 0x10, 0x00, 0xBE, 0x00, 0x01}},
    {9, {0x90}},
    {10, {0xAC, 0x34, 0x55, 0xAA}},  // LODSB; XOR AL,55; STOSB
    {14, {0xE2, 0xF6}},
    {16, {0xC3}},
};

TEST_F(SmallFamily, TripleMov) {
  const VerdictCase cases[] = {
      {"family name", {}, true, "Type_FamZ.FAF0"},
      {"family name without the flag", {}, false, ""},
      // 01 0D 0A 0E give 0x1DAE; with F0 the key is 7838, and 7838 mod 5 is 3.
      {"a name with the key's letter", {{10, {0x46, 0x47, 0x01, 0x0D, 0x0A, 0x0E, 0x75, 0xF0}}}, false, "PS_MPC.WeizenBier.Death.D"},
      {"no INC/DEC or string instruction", {{10, {0x90, 0x34, 0x55, 0x90}}}, true, ""},
      {"no backward jump", {{15, {0xEF}}}, true, ""},
      {"two MOVs only", {{6, {0x90}}}, true, ""},
      {"jump at 31", {{14, Repeat(0x90, 17)}, {31, {0x7F, 0xF0}}}, true, "Type_FamZ.9A80"},
      {"jump at 32", {{14, Repeat(0x90, 18)}, {32, {0x7F, 0xF0}}}, true, ""},
      {"MOVs at 22: the walk starts past 31", {{0, Repeat(0, 16)}, {22, {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x46, 0x75, 0xF0}}}, true, ""},
      // 2E, 75 and F5 at 10 + j, 19 + j and 20 + j, whatever the key.
      {"the CS: XOR loop at 10", {{10, {0x2E, 0x80, 0x34, 0x55, 0x46, 0x90, 0x90, 0x90, 0x90, 0x75, 0xF5}}}, false, "Crazy Chemist"},
      {"the CS: XOR loop at 18", {{14, {0x90, 0x90}}, {18, {0x2E, 0x46, 0x90}}, {27, {0x75, 0xF5}}, {29, {0xE2, 0xF0}}}, false, "Crazy Chemist"},
      {"the CS: XOR loop at 19", {{14, {0x90, 0x90}}, {18, {0x90, 0x2E, 0x46}}, {28, {0x75, 0xF5}}}, true, "Type_FamZ.00F5"},
  };
  for (const VerdictCase& c : cases) {
    Load(kTripleMov, c.overlay);
    EXPECT_EQ(DetectTripleMov(entry, c.flag).view(), c.expected) << c.what;
  }
}

// MOV SI / MOV CX / XOR byte [SI],55 / INC SI / LOOP.
const Layout kByteCrypt = {
    {0, {0xBE, 0x00, 0x01}},
    {3, {0xB9, 0x10, 0x00}},
    {6, {0x80, 0x34, 0x55}},
    {9, {0x46}},
    {10, {0xE2, 0xFA}},
    {12, {0xC3}},
};

TEST_F(SmallFamily, ByteCrypt) {
  const VerdictCase cases[] = {
      // E = 8 x 2 + 80, then 10 + 8 x E = 1162; key E2 + 4 x 1162 = 4874.
      {"a table name", {}, false, "Monster"},
      // 32-bit MOV: w = 5; E = 40 + 30, then 9 + 8 x E and 10 + 8 x E; key 75 + 4 x E.
      {"32-bit MOV and XOR [SI],DL", {{0, {0x66, 0xB8, 0, 0, 0, 0, 0x30, 0x14, 0x46, 0x4A, 0x75, 0xF9}}}, true, "Type_FamWS.59BD"},
      {"family name without heuristics", {{0, {0x66, 0xB8, 0, 0, 0, 0, 0x30, 0x14, 0x46, 0x4A, 0x75, 0xF9}}}, false, ""},
      {"no counter step", {{9, {0x90}}}, true, ""},
      {"no jump up to 30", {{10, Repeat(0x90, 30)}}, true, ""},
      {"a jump at 30", {{10, Repeat(0x90, 20)}, {30, {0x7C}}}, true, "Type_FamWS.12A4"},
      // The second MOV's immediate 34 80 holds what looks like the XOR.
      {"XOR inside the second MOV", {{3, {0xB9, 0x80, 0x34}}, {6, {0x90, 0x90, 0x90}}}, true, ""},
      {"XOR at 18", {{6, Repeat(0x90, 12)}, {18, {0x80, 0x34, 0x55, 0x46, 0xE2, 0xFA}}}, true, ""},
      {"first MOV at 16", {{0, Repeat(0x90, 16)}, {16, {0xB8, 0, 0, 0x80, 0x34, 0x55, 0x46, 0xE2, 0xFA}}}, true, ""},
  };
  for (const VerdictCase& c : cases) {
    Load(kByteCrypt, c.overlay);
    EXPECT_EQ(DetectByteCrypt(entry, c.flag).view(), c.expected) << c.what;
  }
}

// MOV AX,0100 / MOV CX,0010 / CS: XOR [BX],AX / INC BX / INC BX / DEC CX / JNZ.
const Layout kStackDecoder = {
    {0, {0xB8, 0x00, 0x01, 0xB9, 0x10, 0x00}},
    {6, {0x2E, 0x31, 0x07, 0x43, 0x43}},
    {11, {0x49, 0x75, 0xF8}},
    {14, {0xC3}},
};

TEST_F(SmallFamily, StackDecoder) {
  const VerdictCase cases[] = {
      // V1: 15, then 8 x V1 + 8 x byte for 49, 75, F8; V2: (6 + 8 x 370 + 0) x 4 + 31.
      {"the loop", {}, true, "Type_StackDecod.D500-2E89"},
      // The second MOV is searched from the byte after the first opcode.
      {"MOV AX,00BB", {{0, {0xB8, 0xBB, 0x00, 0x90, 0x90, 0x49, 0x75, 0xFC}}, {8, Repeat(0, 7)}}, true, "Type_StackDecod.C920-3160"},
      {"no DEC before the jump", {{11, {0x90}}}, true, ""},
      {"target before the loop", {{13, {0xFB}}}, true, ""},
      {"target after the jump", {{13, {0xF0}}}, true, ""},
      {"a forward jump", {{13, {0x05}}}, true, ""},
      {"one MOV only", {{3, {0x90}}}, true, ""},
      {"second MOV at 79", {{3, Repeat(0x90, 76)}, {79, {0xB9, 0, 0, 0x49, 0xE2, 0xFC}}}, true, ""},
      // DEC CX in the MOV's immediate, LOOP at 81 back to 81.
      {"second MOV at 78, LOOP at 81", {{3, Repeat(0x90, 75)}, {78, {0xB9, 0, 0x49, 0xE2, 0xAF}}}, true, "Type_StackDecod.77F8-30F1"},
  };
  for (const VerdictCase& c : cases) {
    Load(kStackDecoder, c.overlay);
    EXPECT_EQ(DetectStackDecoder(entry).view(), c.expected) << c.what;
  }
}

// --- The polymorphic decryptor and its junk test ---

// MOV DI,08EA / MOV CX,0050 / XOR [DI],AX / INC DI x2 / NOP x10 / LOOP.
// The junk walk counts J 10, R 2, F 3.
const Layout kNatas = {
    {0, {0xBF, 0xEA, 0x08}},
    {3, {0xB9, 0x50, 0x00}},
    {6, {0x31, 0x05, 0x47, 0x47}},
    {10, Repeat(0x90, 10)},
    {20, {0xE2, 0xF0}},
};

TEST_F(SmallFamily, CountJunk) {
  const YesNoCase cases[] = {
      {"the decryptor", {}, true},
      {"far call at the start", {{0, {0x9A}}}, false},
      {"the packer's name", {{100, {'P', 'K', 'L', 'I', 'T', 'E'}}}, false},
      {"four shifts", {{100, {0xD1, 0xEB, 0xD1, 0xEB, 0xD1, 0xEB, 0xD1, 0xEB}}}, false},
      {"no backward jump", {{21, {0x05}}}, false},
      {"a jump with displacement 00", {{21, {0x00}}}, true},
      {"junk 7", {{14, Repeat(0, 6)}}, false},
      {"junk 8", {{14, Repeat(0, 4)}}, true},
      {"one flow instruction", {{8, {0, 0}}}, false},
      // After MOV CX the walk stands on the last immediate byte, an INC DI,
      // which the rules after the MOV see: F becomes 2.
      {"a skip moves the position for the later rules", {{8, {0, 0}}, {3, {0xB9, 0x00, 0x47}}}, true},
      {"flow 15", {{30, Repeat(0x40, 12)}}, true},
      {"flow 16", {{30, Repeat(0x40, 13)}}, false},
      {"one register set-up", {{3, {0, 0, 0}}}, false},
      {"CALL $+3 / POP BP sets up a register", {{3, {0, 0, 0}}, {50, {0xE8, 0, 0, 0x5D}}}, true},
      {"CALL $+3 without the POP", {{3, {0, 0, 0}}, {50, {0xE8, 0, 0, 0x90}}}, false},
      {"a DOS call", {{50, {0xCD, 0x21}}}, false},
      {"PUSH BX / RETF ends the walk", {{6, {0x53, 0xCB}}}, false},
  };
  for (const YesNoCase& c : cases) {
    Load(kNatas, c.overlay);
    EXPECT_EQ(CountJunk(entry), c.expected) << c.what;
  }
}

TEST_F(SmallFamily, Natas) {
  struct Case {
    const char* what;
    Layout overlay;
    std::uint16_t length;
    const char* expected;
  };
  const Layout g3 = {{22, {0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00}}};
  const Layout g5 = {{22, {0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00}}};
  const Case cases[] = {
      {"key 2282", {}, 174, "Natas.Priest.4738"},
      {"173 bytes", {}, 173, ""},
      {"175 bytes", {}, 175, ""},
      {"no key, G 0", {{1, {0x00, 0x10}}}, 174, ""},
      {"no key, G 3", {{1, {0x00, 0x10}}, g3[0]}, 174, "eventuell Natas (einsenden!!!) (Level-3)"},
      {"unknown key, G 5", {{1, {0xBF}}, g5[0]}, 174, "Type_Natas [08BF])"},
      {"no junk", {{0, {0x9A}}}, 174, ""},
      // ADD AX,08EB as 81 C0 EB 08 sets the key from its immediate.
      {"key from 81 C0", {{22, {0x81, 0xC0, 0xEB, 0x08}}}, 174, "Natas.Priest.4740"},
  };
  for (const Case& c : cases) {
    Load(kNatas, c.overlay);
    EXPECT_EQ(DetectNatas(entry, c.length, false).view(), c.expected) << c.what;
  }
  // G counts the 81 of the 81 C0 form before the form steps over its second
  // byte: four C6 and the 81 make 5, and the key stays the later 08BF.
  Load({{0, {0x81, 0xC0, 0xEB, 0x08}},
        {4, {0xB9, 0x50, 0x00}},
        {7, {0x31, 0x05, 0x47, 0x47}},
        {11, Repeat(0x90, 10)},
        {21, {0xE2, 0xF0}},
        {23, {0xBF, 0xBF, 0x08}},
        {26, {0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00, 0xC6, 0x05, 0x00}}});
  EXPECT_EQ(DetectNatas(entry, 174, true).view(), "Type_Natas [08BF])");
}

// MOV AL,[BX] / XOR ES:[..],AL preceded by a JMP near that lands on a RET.
const Layout kCriCri = {
    {11, {0xE9, 0x05, 0x00}},  // q = 12: the RET is at 12 + 5 + 1
    {18, {0xC3}},
    {29, {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30}},  // x = 30
};

TEST_F(SmallFamily, CriCri) {
  struct Case {
    const char* what;
    Layout overlay;
    const char* expected;
  };
  const Case cases[] = {
      {"the pair and the jump", {}, "CriCri"},
      {"no RET at the target", {{18, {0x90}}}, ""},
      {"no segment prefix before", {{29, {0x90}}}, ""},
      {"jump displacement above 255", {{13, {0x01}}}, ""},
      // q may lie 19 bytes before x, not 20.
      {"q = x - 19", {{11, {0, 0, 0}}, {18, {0}}, {10, {0xE9, 0x03, 0x00}}, {15, {0xC3}}}, "CriCri"},
      {"q = x - 20", {{11, {0, 0, 0}}, {18, {0}}, {9, {0xE9, 0x03, 0x00}}, {14, {0xC3}}}, ""},
      {"x = 18", {{29, Repeat(0, 7)}, {17, {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30}}, {18, {0x8A}}, {11, {0xE9, 0x07, 0x00}}, {20, {0xC3}}}, ""},
      {"x = 511", {{29, Repeat(0, 7)}, {510, {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30}}, {500, {0xE9, 0x02, 0x00}}, {504, {0xC3}}}, "CriCri"},
      {"x = 512", {{29, Repeat(0, 7)}, {511, {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30}}, {500, {0xE9, 0x02, 0x00}}, {504, {0xC3}}}, ""},
  };
  for (const Case& c : cases) {
    Load(kCriCri, c.overlay);
    EXPECT_EQ(DetectNatas(entry, 100, false).view(), c.expected) << c.what;
  }
}

// --- Tables ---

TEST(SmallFamilyTables, EveryRowIsFoundByItsKey) {
  struct Row {
    std::uint16_t key;
    const char* name;
  };
  const Row move_back[] = {{111, "Vienna"}, {258, "Vienna"}, {769, "Vienna"}, {942, "Vienna"},
                           {1036, "Minsk"}, {1867, "Inch"}, {4228, "Australian_Parasite"},
                           {4372, "Australian_Parasite"}, {4294, "Noon_Beeper"}};
  for (const Row& r : move_back) {
    const FamilyRow* row = FindFamily(kMoveBackTable, r.key);
    ASSERT_NE(row, nullptr) << r.key;
    EXPECT_STREQ(row->name, r.name);
  }
  EXPECT_EQ(kMoveBackTable.size(), std::size(move_back));
  const Row natas[] = {{2282, "Natas.Priest.4738"}, {2287, "Natas.4748"}, {2300, "Natas.Never.4774"},
                       {2306, "Natas.Never.4786"}, {2407, "Natas.Never.4988"}};
  for (const Row& r : natas) EXPECT_STREQ(FindFamily(kNatasTable, r.key)->name, r.name) << r.key;
  const Row byte_crypt[] = {{2834, "YAM.Math"}, {4878, "VLAD.Insert"}, {7462, "Monster"},
                            {37243, "WordSwap"}, {37316, "[zutil]"}, {53909, "Sarov"}};
  for (const Row& r : byte_crypt) EXPECT_STREQ(FindFamily(kByteCryptTable, r.key)->name, r.name) << r.key;
  EXPECT_EQ(FindFamily(kByteCryptTable, 37235), nullptr);
  const Row triple[] = {{2046, "Argyle (Gen-1)"}, {56937, "F-soft"}, {29439, "Skater"},
                        {65197, "Mordor"}, {54446, "Annihilator.Stealth_II"}};
  for (const Row& r : triple) {
    const FamilyRow* row = FindFamily(kTripleMovTable, r.key);
    ASSERT_NE(row, nullptr) << r.key;
    EXPECT_STREQ(row->name, r.name);
    EXPECT_FALSE(row->with_letter);
  }
  for (std::uint16_t key : {7838, 56245, 15929, 16057, 38089, 38097, 62665, 62673})
    EXPECT_TRUE(FindFamily(kTripleMovTable, key)->with_letter) << key;
}

// --- The program on crafted files ---

class SmallFamilyProgram : public ::testing::Test {
 protected:
  // The log lines of a tree scan of the folder, with or without -heur.
  std::string ScanLog(bool heuristics) {
    testing::RunOptions o = testing::ScanRunOptions(dir_);
    std::string log = dir_ / "scan.log";
    ::unlink(log.c_str());
    std::vector<std::string> args = {tree_, "-log=" + log};
    if (heuristics) args.push_back("-heur");
    o.program = VARNOX_BINARY;
    o.timeout_seconds = 20;
    testing::RunResult r = testing::Run(args, o);
    EXPECT_NE(r.exit_code, 124) << r.out;
    return testing::ReadFile(log);
  }
  // The verdict the log gives the file, or "" when it has no finding line.
  std::string VerdictIn(const std::string& log, const std::string& name) {
    std::string key = tree_ + "/" + name + "\t";
    std::size_t at = log.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return log.substr(at, log.find('\n', at) - at);
  }
  testing::TempDir dir_;
  std::string tree_ = dir_.Mkdir("tree");
};

TEST_F(SmallFamilyProgram, NamesCraftedComFiles) {
  // Haifa's decryptor kept past offset 15, where the byte decryptor test
  // would otherwise give it a family name first.
  const Layout haifa = {{0, {0x09, 0xC9, 0x09, 0xD2, 0x09, 0xDB}},
                        {16, {0xBE, 0x00, 0x01, 0xB9, 0x20, 0x00}},
                        {22, {0x2E, 0x80, 0x34, 0x55, 0x46, 0x49, 0x75, 0xF4}},
                        {30, {0xCD, 0x20}}};
  const Layout move_back = {kMoveBack[0], kMoveBack[1], kMoveBack[2], kMoveBack[3], kMoveBack[4],
                            {23, {0x0A}}, {26, {0x10}}};
  // Cybertech's and Malta's word decryptors behind the start-up code of a
  // program, looping back to their CLD. A short LOOP close to the entry whose
  // body starts with LODSW is what the encrypted-COM detector names by its
  // key; these loops end past offset 40 and restart at the CLD, so it leaves
  // them to their own tests.
  const std::vector<std::uint8_t> startup = {
      0x9C, 0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x1E, 0x06,  // PUSHF; PUSH AX ... ES
      0x0E, 0x1F, 0x0E, 0x07,                                // DS = ES = CS
      0xBA, 0x40, 0x01, 0xB4, 0x09, 0xCD, 0x21,              // print the banner
      0xB4, 0x2A, 0xCD, 0x21, 0xB4, 0x2C, 0xCD, 0x21};       // get date and time
  const Layout cybertech = {{0, startup},
                            {28, {0xBE, 0x00, 0x01, 0xB9, 0x10, 0x00, 0xBF, 0x00, 0x01}},  // SI, CX, DI
                            {37, {0xFC, 0xAD, 0x35, 0x34, 0x12, 0xAB}},  // CLD LODSW XOR STOSW
                            {43, {0xE2, 0xF8, 0xCD, 0x20}}};             // LOOP to the CLD; INT 20
  const Layout malta = {{0, startup},
                        {28, {0xBE, 0x40, 0x01, 0xBF, 0x40, 0x01, 0xB9, 0x10, 0x00}},  // SI, DI, CX
                        {37, {0xFC, 0xAD, 0x35, 0x34, 0x12, 0xAB}},
                        {43, {0xE2, 0xF8, 0xC3}}};  // LOOP to the CLD, 8 back; RET
  struct File {
    const char* name;
    std::string bytes;
    const char* plain;  // verdict without -heur
    const char* heur;   // verdict with -heur
  };
  const File files[] = {
      {"cybertech.com", FileBytes(cybertech), "Cybertech", "Cybertech"},
      {"haifa.com", FileBytes(haifa), "Haifa", "Haifa"},
      {"haifa.txt", FileBytes(haifa), "", ""},
      {"vienna.com", FileBytes(move_back), "Vienna", "Vienna"},
      {"triple.com", FileBytes(kTripleMov), "Type_FamZ.FAF0", "Type_FamZ.FAF0"},
      {"bytes.com", FileBytes(kByteCrypt), "Monster", "Monster"},
      {"bytes32.com", FileBytes({{0, {0x66, 0xB8, 0, 0, 0, 0, 0x30, 0x14, 0x46, 0x4A, 0x75, 0xF9}}}), "",
       "Type_FamWS.59BD"},
      {"natas.com", FileBytes(kNatas, 174), "Natas.Priest.4738", "Natas.Priest.4738"},
      {"natas.txt", FileBytes(kNatas, 174), "", ""},
      {"natas175.com", FileBytes(kNatas, 175), "", ""},
      {"stack.com", FileBytes(kStackDecoder), "", "Type_StackDecod.D500-2E89"},
      {"malta.com", FileBytes(malta), "", "Malta"},
  };
  for (const File& f : files) dir_.Write("tree/" + std::string(f.name), f.bytes);
  std::string plain = ScanLog(false);
  std::string heur = ScanLog(true);
  for (const File& f : files) {
    EXPECT_EQ(VerdictIn(plain, f.name), f.plain) << f.name << "\n" << plain;
    EXPECT_EQ(VerdictIn(heur, f.name), f.heur) << f.name << " -heur\n" << heur;
  }
}

}  // namespace
}  // namespace varnox
