// The overwriting-virus detector on crafted entry code: fixed starts, the
// candidate test, the scoring rules and their thresholds, the rewrites that
// later readers see, the name, and the built program on a crafted file.
#include "dos/overwriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/detector_chain.h"
#include "dos/pair_index.h"
#include "dos/sample.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Put;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// 16 bytes of 0 and 1 whose shift sum is key: byte i holds bit 15 - i.
Bytes KeyBytes(std::uint16_t key) {
  Bytes b(16);
  for (int i = 0; i < 16; ++i) b[i] = (key >> (15 - i)) & 1;
  return b;
}

// The variant hash written out: h = 2h + byte over 16 bytes, zero before 0.
std::uint16_t Hash16(const Sample& sample, int from) {
  std::uint16_t h = 0;
  for (int k = from; k < from + 16; ++k)
    h = static_cast<std::uint16_t>(h * 2 + (k >= 0 && k < kSampleSize ? sample.bytes[k] : 0));
  return h;
}

std::string Hex4(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Instruction runs whose scores are easy to add up.
const Bytes kFindFirst = {0xB4, 0x4E, 0xCD, 0x21};     // MOV AH,4E / INT 21: score 2, 1 call
const Bytes kOpen = {0xB8, 0x02, 0x3D, 0xCD, 0x21};    // MOV AX,3D02 / INT 21: score 1, 1 call
const Bytes kWrite = {0xB4, 0x40, 0xCD, 0x21};         // MOV AH,40 / INT 21: score 1, 1 call
const Bytes kClose = {0xB4, 0x3E, 0xCD, 0x21};         // MOV AH,3E / INT 21: score 2, 1 call
const Bytes kOpenNoCall = {0xB8, 0x02, 0x3D};          // score 1
const Bytes kChainedInt = {0x9C, 0x2E, 0xFF};          // PUSHF / CALL FAR CS:: 1 call
const Bytes kComMask = Text("*.COM") + Bytes{0x00};

class OverwriterTest : public ::testing::Test {
 protected:
  Sample sample;

  Bytes At(int at, int n) const { return Bytes(sample.bytes + at, sample.bytes + at + n); }
  std::string Detect(bool heuristics = false, std::uint16_t length = 400) {
    return DetectOverwriter(SamplePtr(sample, 0), heuristics, length).str();
  }

  // Calls that score exactly `score` with exactly `calls` DOS calls (both
  // at most 5), none of them a candidate by itself.
  static Bytes Calls(int score, int calls) {
    Bytes b;
    int both = score < calls ? score : calls;
    for (int i = 0; i < both; ++i) b = b + kWrite;
    for (int i = both; i < score; ++i) b = b + kOpenNoCall;
    for (int i = both; i < calls; ++i) b = b + kChainedInt;
    return b;
  }
  // A candidate (the mask at 100) with the given tally from offset 110 on.
  void Candidate(int score, int calls) {
    Put(sample, 100, kComMask);
    Put(sample, 110, Calls(score, calls));
  }

  // The layout of a plain overwriting virus: a variant key in 0 ... 15, its
  // loop counter MOV CX,0030 at 16, room for a snippet at 19 ... 39, then
  // find first, open, write and close: score 6 with 4 calls.
  void TrivialBody(std::uint16_t key = 0x1234) {
    Put(sample, 0, KeyBytes(key));
    Put(sample, 16, {0xB9, 0x30, 0x00});
    Put(sample, 40, kFindFirst + kOpen + kWrite + kClose);
  }
};

TEST_F(OverwriterTest, PlainOverwriterIsNamedWithCounterAndHeuristicKey) {
  TrivialBody();
  EXPECT_EQ(Detect(), "");  // no mask, no telling pattern: not a candidate
  Put(sample, 19, kComMask);
  EXPECT_EQ(Detect(false), "Trivial (48)");
  EXPECT_EQ(Detect(true), "Trivial-1234 (48)");
}

TEST_F(OverwriterTest, MaskAtTheStartWithTheFileCalls) {
  // "*.COM", 0, find first, open read-write, write, then the counter.
  Put(sample, 0, kComMask + kFindFirst + kOpen + kWrite + Bytes{0xB9, 0x30, 0x00});
  std::uint16_t key = Hash16(sample, 19 - 16);
  EXPECT_EQ(Detect(false), "Trivial (48)");
  EXPECT_EQ(Detect(true), "Trivial-" + Hex4(key) + " (48)");
  // An XOR and a seek from the start make it the other family.
  sample.Clear();
  Put(sample, 0, kComMask + kFindFirst + kOpen + kWrite + Bytes{0xB9, 0x30, 0x00} +
             Bytes{0x33, 0xC0, 0xB8, 0x00, 0x42});
  EXPECT_EQ(Detect(false), "Tiny (48)");
}

struct FixedStart {
  Bytes start;
  const char* verdict;
};

TEST_F(OverwriterTest, FixedStartsDecideAtOnce) {
  const FixedStart cases[] = {
      {{0x01, 0x8B, 0xEA, 0x84}, ""},
      {{0xBE, 0x81, 0x00, 0xE8}, ""},
      {{0xE8, 0x5C, 0x00, 0xE9, 0xE3, 0x01}, "Leprosy.Xabaras"},
      {{0xBA, 0xCC, 0xCC, 0xC6, 0x06, 0x00, 0x01, 0xE9}, "Scramble"},
      {{0xFC, 0x0E, 0x1F, 0xBA, 0x29, 0x0A, 0xB8, 0x02}, ""},
      // One byte short of a fixed start is no fixed start.
      {{0xE8, 0x5C, 0x00, 0xE9, 0xE3, 0x02}, "Trivial (48)"},
  };
  for (const FixedStart& c : cases) {
    sample.Clear();
    TrivialBody(0);  // key 0 is no variant
    Put(sample, 19, kComMask);
    Put(sample, 0, c.start);
    EXPECT_EQ(Detect(), c.verdict) << c.verdict;
    // Even code that is no candidate gets the fixed names.
    Put(sample, 19, Bytes(6, 0));
    if (std::string(c.verdict) != "Trivial (48)") {
      EXPECT_EQ(Detect(), c.verdict);
    }
  }
}

struct CandidateCase {
  const char* what;
  int at;
  Bytes bytes;
  const char* verdict;  // on the plain body, heuristics off
};

TEST_F(OverwriterTest, EachCandidateFormOpensTheScoring) {
  const Bytes kNoMask = {0x01, 0x01};  // keeps a mask at 0 from ending in a zero
  const CandidateCase cases[] = {
      {"mask *.COM", 19, kComMask, "Trivial (48)"},
      {"mask ?.x", 19, Text("?.x") + Bytes{0}, "Trivial (48)"},
      {"mask ).A", 19, Text(").AB") + Bytes{0}, "Trivial (48)"},
      {"mask without its zero", 19, Text("*.COMX") + Bytes{1}, ""},
      {"mask, letter after the dot out of range", 19, Bytes{'*', '.', 0x7B, 'A', 0}, ""},
      {"mask, second byte out of range", 19, Bytes{'*', '.', 'A', 0x7C, 0}, ""},
      {"mask, no wildcard before the dot", 19, Text("A.COM") + Bytes{0}, ""},
      {"mask, zero right after a control byte", 19, Bytes{'*', '.', 'A', 0x10, 0}, ""},
      {"starts *.co", 0, Text("*.co") + kNoMask, "Trivial (48)"},
      {"starts *.CO", 0, Text("*.CO") + kNoMask, "Trivial (48)"},
      {"starts *.e*", 0, Text("*.e*") + kNoMask, "Trivial (48)"},
      {"starts *.Co", 0, Text("*.Co") + kNoMask, "Trivial (48)"},
      {"starts *.cO", 0, Text("*.cO") + kNoMask, "Trivial (48)"},
      {"starts *.CoM is no form", 0, Text("*.xo") + kNoMask, ""},
      {"REP MOVSB / RET / CMP AH", 19, {0xF3, 0xA4, 0xC3, 0x80, 0xFC}, "Trivial (48)"},
      {"*.EXECOM", 19, Text("*.EXECOM") + Bytes{1}, "Trivial (48)"},
      {"INT 27 / CMP AH,4B", 19, {0xCD, 0x27, 0x80, 0xFC, 0x4B, 0x75}, "SillyR (48)"},
      {"INT 21 / XCHG / write", 19, {0xCD, 0x21, 0x93, 0x87, 0xD6, 0xB4, 0x40, 0xCD, 0x21},
       "Trivial (48)"},
      {"exec", 19, {0xB8, 0x00, 0x4B, 0xCD, 0x21}, "Companion (48)"},
      {"resize and end", 19, {0xB4, 0x4D, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, "Companion (48)"},
      // The exec patterns mark a companion only where nothing else made the
      // code a candidate.
      {"mask and resize-and-end", 19,
       kComMask + Bytes{0xB4, 0x4D, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, "Trivial (48)"},
  };
  for (const CandidateCase& c : cases) {
    sample.Clear();
    TrivialBody(0);
    Put(sample, c.at, c.bytes);
    EXPECT_EQ(Detect(), c.verdict) << c.what;
  }
}

// The chain's gate before this detector (MayNameOverwriter, read from the
// pair index) says yes for each candidate form alone, at the last place its
// search reaches, in a body whose calls hold no pair the gate looks for;
// and no for that body alone, which is not named.
TEST_F(OverwriterTest, GateSeesEachCandidateFormAtTheEndOfItsWindow) {
  // Score 6 and 4 DOS calls from 100 on, without an INT 21.
  const Bytes body = kOpenNoCall + kOpenNoCall + kOpenNoCall + kOpenNoCall + kOpenNoCall +
                     kOpenNoCall + kChainedInt + kChainedInt + kChainedInt + kChainedInt;
  const Bytes kNoMask = {0x01, 0x01};
  const CandidateCase cases[] = {
      {"mask *.COM at the end of the sample", 397, kComMask, ""},
      {"mask ?.x", 19, Text("?.x") + Bytes{0}, ""},
      {"mask ).A", 19, Text(").AB") + Bytes{0}, ""},
      {"starts *.co", 0, Text("*.co") + kNoMask, ""},
      {"REP MOVSB / RET / CMP AH", 168, {0xF3, 0xA4, 0xC3, 0x80, 0xFC}, ""},
      {"*.EXECOM", 168, Text("*.EXECOM") + Bytes{1}, ""},
      {"INT 27 / CMP AH,4B", 168, {0xCD, 0x27, 0x80, 0xFC, 0x4B, 0x75}, ""},
      {"INT 21 / XCHG / write", 28, {0xCD, 0x21, 0x93, 0x87, 0xD6, 0xB4, 0x40, 0xCD, 0x21}, ""},
      {"exec", 168, {0xB8, 0x00, 0x4B, 0xCD, 0x21}, ""},
      {"resize and end", 168, {0xB4, 0x4D, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21}, ""},
  };
  // A short sample too, where the fixed windows reach past its length.
  for (const std::uint16_t length : {400, 60}) {
    // Indexes of the chain's reach and ending around the windows' ends: the
    // gate says yes on each where the detector names something.
    auto gate = [&] {
      bool yes = true;
      for (const int last : {length + 256, 166, 167, 168, length - 4, length - 3, length - 2}) {
        PairIndex index(sample.bytes, last);
        yes = yes && MayNameOverwriter(SamplePtr(sample, 0, &index), length);
      }
      return yes;
    };
    sample.Clear();
    Put(sample, 100, body);
    EXPECT_EQ(Detect(true, length), "");
    PairIndex index(sample.bytes, length + 256);
    EXPECT_FALSE(MayNameOverwriter(SamplePtr(sample, 0, &index), length)) << length;
    for (const CandidateCase& c : cases) {
      if (c.at + static_cast<int>(c.bytes.size()) > 300 && length < 300) continue;  // the mask at the end
      sample.Clear();
      Put(sample, 100, body);
      Put(sample, c.at, c.bytes);
      EXPECT_NE(Detect(true, length), "") << c.what << " " << length;
      sample.Clear();
      Put(sample, 100, body);
      Put(sample, c.at, c.bytes);
      EXPECT_TRUE(gate()) << c.what << " " << length;
    }
  }
}

TEST_F(OverwriterTest, PatternOnlyInTheFirst30BytesCounts) {
  const Bytes pattern = {0xCD, 0x21, 0x93, 0x87, 0xD6, 0xB4, 0x40, 0xCD, 0x21};
  TrivialBody(0);
  // Marker at 28: the last candidate offset of a 30-byte search.
  Put(sample, 28, pattern);
  EXPECT_EQ(Detect(), "Trivial (48)");
  sample.Clear();
  TrivialBody(0);
  Put(sample, 29, pattern);
  EXPECT_EQ(Detect(), "");
}

TEST_F(OverwriterTest, SampleLengthBoundsTheMaskSearch) {
  TrivialBody(0);
  Put(sample, 300, kComMask);  // the dot at 301
  EXPECT_EQ(Detect(false, 303), "Trivial (48)");
  EXPECT_EQ(Detect(false, 302), "");
  EXPECT_EQ(Detect(false, 0), "");
}

struct RuleCase {
  const char* rule;
  int at;
  Bytes bytes;
  int score, calls;  // the candidate's tally without the snippet
  bool accepted;
};

// Each row puts a snippet before a candidate whose tally lies right at a
// threshold, so the verdict shows whether the snippet's rule held.
TEST_F(OverwriterTest, ScoringRulesMoveTheTallyAcrossTheThresholds) {
  const RuleCase cases[] = {
      // Score 4 with 3 calls: one more point accepts.
      {"1", 40, {0xBA, 0x10, 0x01}, 4, 3, true},
      {"1 bound", 40, {0xBA, 0x64, 0x01}, 4, 3, false},
      {"2", 40, {0xBA, 0x9E, 0x00}, 4, 3, true},
      {"3", 40, {0xB8, 0x01, 0x43, 0x33}, 4, 3, true},
      {"4", 40, {0x8D, 0x96, 0x10, 0x01}, 4, 3, true},
      {"5", 40, {0x8D, 0x96, 0x9E, 0x00}, 4, 3, true},
      {"6", 40, {0xB8, 0x02, 0x3D}, 4, 3, true},
      {"6 bound", 40, {0xB8, 0x03, 0x3D}, 4, 3, false},
      {"7", 40, {0xB8, 0x01, 0x4B}, 4, 3, true},
      {"8", 40, {0xB4, 0x3C}, 4, 3, true},
      {"8 other service", 40, {0xB4, 0x3D}, 4, 3, false},
      {"9", 40, {0xB4, 0x42, 0xB0, 0x02, 0x33, 0xC9}, 4, 3, true},
      {"10 DX", 40, {0xB4, 0x2A, 0xBA, 0x9E, 0x01}, 4, 3, true},
      {"10 CX", 40, {0xB4, 0x3D, 0xB9, 0x07, 0x01}, 4, 3, true},
      {"10 INT", 40, {0xB4, 0x2A, 0xCD, 0x21}, 4, 3, true},
      {"10 mixed pair", 40, {0xB4, 0x2A, 0xBA, 0x21}, 4, 3, false},
      {"11", 40, {0xB4, 0x3D, 0xB0, 0x02, 0xBA, 0x10, 0x20, 0xCC}, 4, 3, true},
      {"12", 40, {0xB4, 0x3F, 0xB9, 0x20, 0x20, 0xBA, 0x80, 0x80, 0xCD, 0x21}, 4, 3, true},
      {"13", 40, {0xB4, 0x3F, 0xB9, 0x20, 0x00, 0xCD, 0x21}, 4, 3, true},
      {"14", 40, {0xB4, 0x3F, 0xB1, 0x20, 0x99, 0xCD, 0x21}, 4, 3, true},
      {"15", 40, {0xB9, 0x20, 0x20, 0xBA, 0x80, 0x80, 0xB4, 0x3F, 0xCD, 0x21}, 4, 3, true},
      {"16", 40, {0xB0, 0x02, 0xB4, 0x43, 0xCD, 0x21}, 4, 3, true},
      {"20", 40, {0xBF, 0x00, 0x01, 0xA4}, 4, 3, true},
      {"21 XCHG", 40, {0xCD, 0x21, 0x93}, 4, 3, true},
      {"21 MOV BX,AX", 40, {0xCD, 0x21, 0x8B, 0xD8}, 4, 3, true},
      {"21 after 5B", 40, {0xB4, 0x5B, 0xCD, 0x21}, 4, 3, true},
      {"21 after 57", 40, {0xB8, 0x10, 0x57, 0xCD, 0x21}, 4, 3, true},
      {"21 after set DTA", 40, {0xB4, 0x1A, 0xBA, 0x80, 0x80, 0xCD, 0x21}, 4, 3, true},
      {"21 after DX 0082", 40, {0xBA, 0x82, 0x00, 0xCD, 0x21}, 4, 3, true},
      {"21 after DX / 3B", 40, {0xBA, 0x80, 0x80, 0xB4, 0x3B, 0xCD, 0x21}, 4, 3, true},
      {"21 plain", 40, {0xCD, 0x21}, 4, 3, false},
      {"24", 40, {0x33, 0xC9, 0x33, 0xD2, 0x21, 0x42}, 4, 3, true},
      {"28", 40, {0xB8, 0x24, 0xBA, 0x80}, 4, 3, true},
      {"31", 40, {0xB4, 0x1A, 0xCD, 0x21}, 4, 3, true},
      {"35", 30, {0xEB, 0xE3}, 4, 3, true},
      {"35 at 38", 38, {0xEB, 0xF0}, 4, 3, true},
      {"35 at 39", 39, {0xEB, 0xF0}, 4, 3, false},
      {"35 short jump", 30, {0xEB, 0xE2}, 4, 3, false},
      // Score 5 with 2 calls: one more call accepts.
      {"7 with INT", 40, {0xB8, 0x01, 0x4B, 0xCD}, 5, 2, true},
      {"7 with INT 3", 40, {0xB8, 0x01, 0x4B, 0xCC}, 5, 2, true},
      {"7 without", 40, {0xB8, 0x01, 0x4B, 0x00}, 5, 2, false},
      {"8 with INT", 40, {0xB4, 0x3C, 0xCD, 0xB8}, 5, 2, true},
      {"21", 40, {0xCD, 0x21}, 5, 2, true},
      {"22", 40, {0x9C, 0x2E, 0xFF}, 5, 2, true},
      {"23", 38, {0xCD, 0x27}, 5, 2, true},
      {"23 at 39", 39, {0xCD, 0x27}, 5, 2, false},
      {"29", 40, {0xB8, 0x24, 0x25, 0xCD, 0x21}, 5, 2, true},
      {"30", 40, {0xB1, 0x10, 0xF3, 0xA4}, 5, 2, true},
      {"32", 40, {0xB4, 0x40, 0x87}, 5, 2, true},
      {"33", 40, {0x1F, 0x61, 0xEA}, 5, 2, true},
      {"34", 40, {0x80, 0xFC, 0x3D, 0x74, 0x00, 0x10}, 5, 2, true},
      {"34 bound", 40, {0x80, 0xFC, 0x3D, 0x74, 0x00, 0x80}, 5, 2, false},
      {"5 breaks", 40, Bytes(5, 0xCC), 5, 2, true},
      {"4 breaks", 40, Bytes(4, 0xCC), 5, 2, false},
      // Score 5 with 3 calls, then one point less rejects.
      {"17", 150, {0xBB, 0x01, 0x00}, 5, 3, false},
      {"18", 150, {0xB9, 0x17, 0x00}, 5, 3, false},
      {"18 bound", 150, {0xB9, 0x18, 0x00}, 5, 3, true},
      {"19", 150, {0xBA, 0x7F, 0x00}, 5, 3, false},
      {"21 after print", 150, {0xB4, 0x09, 0xCD, 0x21}, 5, 3, false},
      // A point taken at 0 is not owed: the later points still count.
      {"17 at score 0", 40, {0xBB, 0x01, 0x00}, 5, 3, true},
  };
  for (const RuleCase& c : cases) {
    sample.Clear();
    Put(sample, c.at, c.bytes);
    Candidate(c.score, c.calls);
    EXPECT_EQ(!Detect().empty(), c.accepted) << "rule " << c.rule;
  }
}

TEST_F(OverwriterTest, InterruptRulesApplyInTheirOrder) {
  // INT 21 after MOV AH,09 with an XCHG behind it, while the score is still
  // 0: the XCHG's point comes first and the print takes it away again, so
  // the body's 4 points stay 4 (the other order would leave 5).
  Put(sample, 0, {0xB4, 0x09, 0xCD, 0x21, 0x93});
  Candidate(4, 2);
  EXPECT_EQ(Detect(), "");
  // Without the print the XCHG's point stays.
  Put(sample, 0, {0x00, 0x00});
  EXPECT_EQ(Detect(), "Trivial");
}

struct TraitCase {
  const char* what;
  Bytes bytes;
  int score, calls;
  const char* verdict;
};

TEST_F(OverwriterTest, XorAndSeekLowerTheThresholdAndNameTheFamily) {
  const Bytes xor_ax = {0x33, 0xC0};
  const Bytes seek = {0xB8, 0x00, 0x42};
  const TraitCase cases[] = {
      {"XOR and seek", xor_ax + seek, 3, 3, "Tiny"},
      {"XOR only", xor_ax, 3, 3, ""},
      {"seek only", seek, 3, 3, ""},
      {"both, score 2", xor_ax + seek, 2, 3, ""},
      {"MOV DI,0100 / MOVSB", {0xBF, 0x00, 0x01, 0xA4}, 2, 3, "Tiny"},
      // An XOR with many calls is no virus of this kind.
      {"XOR, 9 calls", xor_ax + Calls(0, 5), 6, 4, ""},
      {"XOR, 8 calls", xor_ax + Calls(0, 4), 6, 4, "Trivial"},
      {"XOR and seek, 9 calls", xor_ax + seek + Calls(0, 5), 6, 4, "Tiny"},
      {"one call", {}, 6, 1, ""},
      {"score 1", {}, 1, 5, ""},
  };
  for (const TraitCase& c : cases) {
    sample.Clear();
    Put(sample, 40, c.bytes);
    Candidate(c.score, c.calls);
    EXPECT_EQ(Detect(), c.verdict) << c.what;
  }
}

struct AfterLoopCase {
  const char* what;
  int at;
  Bytes bytes;
  int score, calls;
  const char* verdict;
  std::uint16_t length = 400;
};

TEST_F(OverwriterTest, StartsAndSearchesAfterTheLoop) {
  const AfterLoopCase cases[] = {
      {"starts *.*", 0, {0x2A, 0x2E, 0x2A, 0x00}, 4, 2, "Trivial"},
      {"starts MOV AX,3521 / INT", 0, {0xB8, 0x21, 0x35, 0xCD}, 4, 2, "Trivial"},
      {"starts MOV AX,3521 elsewhere", 1, {0xB8, 0x21, 0x35, 0xCD}, 4, 2, ""},
      // Bytes 5 to 7 are tested bit by bit: CF has all the bits of CD.
      {"INT 21 / MOV AH in 5 to 7", 0, {0, 0, 0, 0, 0, 0xCF, 0x21, 0xB4}, 5, 2, "Trivial"},
      {"a bit missing in 6", 0, {0, 0, 0, 0, 0, 0xCF, 0x20, 0xB4}, 5, 2, ""},
      {"starts MOV AH,4E / MOV CL,20", 0, {0xB4, 0x4E, 0xB1, 0x20}, 3, 3, "Trivial"},
      {"starts MOV AH,4E / MOV CL,21", 0, {0xB4, 0x4E, 0xB1, 0x21}, 3, 3, ""},
      {"set and get vector", 40, {0xB8, 0x24, 0x35, 0xCD, 0x21}, 2, 2, "Trivial"},
      {"MOV BH,40 / MOV DX,0100 / XCHG", 40, {0xB7, 0x40, 0xBA, 0x00, 0x01, 0x93}, 2, 3, "Trivial"},
      {"MOV DX,0100 / MOV AH,40", 40, {0xBA, 0x00, 0x01, 0xB4, 0x40}, 2, 3, "Trivial"},
      {"call over RET", 40, {0xE8, 0x01, 0x00, 0xC3, 0xBB}, 3, 3, "Trivial"},
      {"compare E8", 40, {0x80, 0x3D, 0xE8, 0x74}, 4, 3, "SillyR"},
      // The searches over the whole sample, beyond the scoring loop.
      {"read 3 bytes", 300, {0xB4, 0x3F, 0xB9, 0x03, 0x00}, 2, 3, "Tiny"},
      {"read 3 bytes beyond the length", 300, {0xB4, 0x3F, 0xB9, 0x03, 0x00}, 2, 3, "", 301},
      {"delta offset", 300, {0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED}, 2, 3, "Tiny"},
      {"read, or else delta", 300,
       Bytes{0xB4, 0x3F, 0xB9, 0x03, 0x00} + Bytes{0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED}, 1, 3, ""},
      {"read and jump to 0100", 300,
       Bytes{0xB4, 0x3F, 0xB9, 0x03, 0x00} + Bytes{0xB8, 0x00, 0x01, 0xFF, 0xE0}, 1, 3, "Tiny"},
      {"mask word", 300, {0x66, 0xC7, 0x05, 0x63, 0x6F, 0x6D, 0x20, 0xCD, 0x21}, 0, 3, "Companion"},
      {"create", 300, {0xB4, 0x5B, 0xB9, 0x00, 0x01, 0xCD, 0x21, 0x72}, 0, 3, "Companion"},
      {"mask *.e*", 300, {0x2A, 0x2E, 0x65, 0x2A, 0x00, 0x63, 0x6F, 0x00}, 0, 3, "Companion"},
      {"jump to 0100", 300, {0xB8, 0x00, 0x01, 0xFF, 0xE0}, 3, 3, "Trivial"},
  };
  for (const AfterLoopCase& c : cases) {
    sample.Clear();
    Put(sample, c.at, c.bytes);
    Candidate(c.score, c.calls);
    EXPECT_EQ(Detect(false, c.length), c.verdict) << c.what;
  }
}

struct ChainCase {
  const char* what;
  int open, read, write, close;
  bool accepted;
};

// Score 4 with an XOR but no seek: accepted only when open, read, write and
// close follow one another. The chain lies beyond the scoring loop.
void LowScoreWithXor(Sample& sample) {
  Put(sample, 40, {0x33, 0xC0});  // XOR
  // 4 points, 3 calls, no open
  Put(sample, 100, kComMask + Bytes(4, 0) + kWrite + kWrite + kWrite + Bytes{0xB4, 0x3C});
}

TEST_F(OverwriterTest, OpenReadWriteCloseAcceptsALowScore) {
  const ChainCase cases[] = {
      {"chain", 175, 180, 183, 190, true},
      {"write right after the read is skipped", 175, 180, 182, 190, false},
      {"no close", 175, 180, 183, -1, false},
      {"close before the open", 175, 180, 183, 172, false},
      {"open at 188", 188, 192, 195, 200, true},
      {"open at 189 lies past the window", 189, 192, 195, 200, false},
      {"read at the window's last candidate", 175, 178 + 62, 178 + 65, 190, true},
      {"read past the window", 175, 178 + 63, 178 + 66, 190, false},
  };
  for (const ChainCase& c : cases) {
    sample.Clear();
    LowScoreWithXor(sample);
    Put(sample, c.open, {0xB8, 0x02, 0x3D});
    Put(sample, c.read, {0xB4, 0x3F});
    Put(sample, c.write, {0xB4, 0x40});
    if (c.close >= 0) Put(sample, c.close, {0xB4, 0x3E});
    EXPECT_EQ(!Detect().empty(), c.accepted) << c.what;
  }
  sample.Clear();
  LowScoreWithXor(sample);
  EXPECT_EQ(Detect(), "");
}

TEST_F(OverwriterTest, BurgerIsNamedAtOnce) {
  // The scoring stops at the Burger code, even with no DOS call at all.
  Put(sample, 100, kComMask);
  Put(sample, 60, {0x90, 0xB8, 0x00, 0x00, 0x26, 0xA2, 0x10, 0x20, 0x26, 0xA3});
  EXPECT_EQ(Detect(), "Burger");
  EXPECT_EQ(Detect(true), "Burger");
  Put(sample, 68, {0x26, 0xA4});
  EXPECT_EQ(Detect(), "Type Burger." + Hex4(Hash16(sample, 66)));
  Put(sample, 60, {0x90, 0xB8, 0x00, 0x00, 0x26, 0xA4});
  EXPECT_EQ(Detect(), "");
  // Not a candidate: no Burger either.
  sample.Clear();
  Put(sample, 60, {0x90, 0xB8, 0x00, 0x00, 0x26, 0xA2, 0x10, 0x20, 0x26, 0xA3});
  EXPECT_EQ(Detect(), "");
}

TEST_F(OverwriterTest, RewritesAreSeenByLaterRulesAndLaterDetectors) {
  // MOV CX,1234 / XCHG CX,AX becomes NOP / MOV AX,1234.
  Candidate(5, 3);
  Put(sample, 40, {0xB9, 0x34, 0x12, 0x91, 0x77});
  EXPECT_EQ(Detect(), "Trivial");
  EXPECT_EQ(At(40, 5), (Bytes{0x90, 0xB8, 0x34, 0x12, 0x77}));

  // MOV BH,3E / XCHG BX,AX / INT 21 scores as MOV AH,3E / INT 21 once it is
  // rewritten: 3 + 2 points, 2 + 1 calls.
  sample.Clear();
  Candidate(3, 2);
  Put(sample, 40, {0xB7, 0x3E, 0x93, 0xCD, 0x21});
  EXPECT_EQ(Detect(), "Trivial");
  EXPECT_EQ(At(40, 5), (Bytes{0x90, 0xB4, 0x3E, 0xCD, 0x21}));
  sample.Clear();
  Candidate(3, 2);
  Put(sample, 40, {0xB7, 0x3E, 0x92, 0xCD, 0x21});
  EXPECT_EQ(Detect(), "");
  EXPECT_EQ(At(40, 5), (Bytes{0xB7, 0x3E, 0x92, 0xCD, 0x21}));

  // A rewrite turns bytes 5 to 7 into INT 21 / MOV AH: the test after the
  // loop sees them (score 4 + 1, calls 1 + 1 + 1).
  sample.Clear();
  Candidate(4, 1);
  Put(sample, 3, {0xB9, 0xCD, 0x21, 0x91, 0xB4});
  EXPECT_EQ(Detect(), "Trivial");
  EXPECT_EQ(At(3, 5), (Bytes{0x90, 0xB8, 0xCD, 0x21, 0xB4}));

  // The rewritten MOV CX is no loop counter any more.
  sample.Clear();
  TrivialBody(0);
  Put(sample, 25, kComMask);
  Put(sample, 16, {0xB9, 0x30, 0x00, 0x91});
  EXPECT_EQ(Detect(), "Trivial");

  // The last offset of the loop rewrites up to offset 172 and no further.
  sample.Clear();
  Candidate(5, 3);
  Put(sample, 169, {0xB9, 0x34, 0x12, 0x91, 0x55});
  EXPECT_EQ(Detect(), "Trivial");
  EXPECT_EQ(At(169, 5), (Bytes{0x90, 0xB8, 0x34, 0x12, 0x55}));
  Put(sample, 170, {0xB9, 0x34, 0x12, 0x91});
  Detect();
  EXPECT_EQ(At(170, 4), (Bytes{0xB9, 0x34, 0x12, 0x91}));
}

TEST_F(OverwriterTest, TheChainHandsTheRewrittenSampleOn) {
  static Bytes seen;
  const DetectorStep steps[] = {
      {"DetectOverwriter", [](const ChainInput&) { return true; },
       [](const ChainInput& in) { return DetectOverwriter(SamplePtr(in.sample, 0), in.heuristics, in.sample_length); }},
      {"reader", [](const ChainInput&) { return true; },
       [](const ChainInput& in) { seen = Bytes(in.sample.bytes + 40, in.sample.bytes + 44); return Str255(); }},
  };
  Put(sample, 100, kComMask);  // a candidate that the scoring does not accept
  Put(sample, 40, {0xB9, 0x34, 0x12, 0x91});
  ChainInput in(sample);
  in.sample_length = 200;
  EXPECT_EQ(RunDetectorChain(steps, in).view(), "");
  EXPECT_EQ(seen, (Bytes{0x90, 0xB8, 0x34, 0x12}));
}

struct NameCase {
  const char* what;
  int at;
  Bytes bytes;
  const char* plain;
  const char* heuristic;  // nullptr: same as plain
};

TEST_F(OverwriterTest, NameFromFamilyVariantAndCounter) {
  // The body of TrivialBody with key 0x1234 (no variant) unless a row
  // changes it; the counter MOV CX,0030 sits at 16.
  const NameCase cases[] = {
      {"silly and companion", 19, kComMask + Bytes{0x1F, 0x61, 0xEA, 0xB4, 0x5B, 0xCD, 0x21},
       "Companion (48)", "Companion-1234 (48)"},
      {"silly", 19, kComMask + Bytes{0x1F, 0x61, 0xEA}, "SillyR (48)", "SillyR-1234 (48)"},
      {"variant row", 0, KeyBytes(1552), "ARCV (250) (48)", nullptr},
      {"second key of a variant", 0, KeyBytes(39925), "Pixel.Hydra (48)", nullptr},
      {"counter 24", 16, {0xB9, 24, 0}, "Trivial", "Trivial-1234"},
      {"counter 25", 16, {0xB9, 25, 0}, "Trivial (25)", "Trivial-1234 (25)"},
      {"counter 999", 16, {0xB9, 0xE7, 0x03}, "Trivial (999)", "Trivial-1234 (999)"},
      {"counter 1000", 16, {0xB9, 0xE8, 0x03}, "Trivial", "Trivial-1234"},
      {"byte counter", 16, {0xB1, 0x30, 0x00}, "Trivial (48)", "Trivial-1234 (48)"},
      {"byte counter takes one byte", 16, {0xB1, 0x30, 0x01}, "Trivial (48)", "Trivial-1234 (48)"},
  };
  for (const NameCase& c : cases) {
    sample.Clear();
    TrivialBody();
    Put(sample, 19, kComMask);
    Put(sample, c.at, c.bytes);
    EXPECT_EQ(Detect(false), c.plain) << c.what;
    EXPECT_EQ(Detect(true), c.heuristic ? c.heuristic : c.plain) << c.what;
  }
}

TEST_F(OverwriterTest, CounterSearchWindowAndTheHashBeforeIt) {
  // No B1 or B9 in 3 ... 170: the key covers 154 ... 169 and there is no
  // counter. The body's counter is gone (16 holds 0), a B9 at 2 and at 171
  // is not looked at.
  TrivialBody();
  Put(sample, 19, kComMask);
  Put(sample, 16, {0x00});
  Put(sample, 2, {0xB9});
  Put(sample, 171, {0xB9, 0x30, 0x00});
  Put(sample, 154, KeyBytes(7032));
  EXPECT_EQ(Detect(true), "Little");
  Put(sample, 154, KeyBytes(0x0ABC));
  EXPECT_EQ(Detect(true), "Trivial-0ABC");
  EXPECT_EQ(Detect(false), "Trivial");
  // A counter at 170 is still found.
  Put(sample, 170, {0xB9, 0x30, 0x00});
  EXPECT_EQ(Detect(true), "Trivial-" + Hex4(Hash16(sample, 154)) + " (48)");

  // A counter at 10 hashes six zeros before the sample and bytes 0 ... 9:
  // 3 * 512 + 16 = 1552.
  sample.Clear();
  TrivialBody();
  Put(sample, 19, kComMask);
  Put(sample, 0, Bytes{3, 0, 0, 0, 0, 1, 0, 0, 0, 0} + Bytes{0xB9, 10, 0});
  EXPECT_EQ(Detect(true), "ARCV (250)");
}

TEST_F(OverwriterTest, EveryVariantRowNamesItsKey) {
  struct Row {
    std::uint16_t key;
    const char* name;
  };
  const Row rows[] = {
#define OVERWRITER_VARIANT(key, name) {key, name},
#include "dos/overwriter_variants.def"
#undef OVERWRITER_VARIANT
  };
  for (const Row& r : rows) {
    sample.Clear();
    TrivialBody(r.key);
    Put(sample, 19, kComMask);
    EXPECT_EQ(Detect(true), std::string(r.name) + " (48)") << r.key;
  }
}

TEST_F(OverwriterTest, BusyBytesStayInsideTheSample) {
  // Every opcode the rules know, over the whole buffer: no verdict check,
  // only that nothing reads or writes outside and a second run agrees.
  const std::uint8_t ops[] = {0xB9, 0x91, 0xB7, 0x93, 0xCD, 0x21, 0xB4, 0x40, 0x2A, 0x2E, 0x90};
  for (int k = 0; k < kSampleSize; ++k) sample.bytes[k] = ops[k % sizeof ops];
  std::string first = Detect(true, kSampleSize);
  std::string second = Detect(true, kSampleSize);
  EXPECT_EQ(first, second);
  EXPECT_EQ(DetectOverwriter(SamplePtr(sample, 0), false, 0xFFFF).size() <= 80, true);
}

// The built program on a crafted COM file, with and without -heur.
TEST(OverwriterProgram, NamesACraftedComFile) {
  testing::TempDir dir;
  Bytes bytes(200, 0);
  auto put = [&](int at, const Bytes& b) { std::copy(b.begin(), b.end(), bytes.begin() + at); };
  put(0, KeyBytes(0x1234));
  put(16, {0xB9, 0x30, 0x00});
  put(19, kComMask);
  put(40, kFindFirst + kOpen + kWrite + kClose);
  std::string file = dir.Write("victim.com", std::string(bytes.begin(), bytes.end()));
  for (bool heur : {false, true}) {
    testing::RunOptions o = testing::ScanRunOptions(dir);
    o.program = VARNOX_BINARY;
    o.timeout_seconds = 20;
    std::string log = dir / "scan.log";
    std::vector<std::string> args = {"-file=victim.com", "-stdout", "-log=" + log};
    if (heur) args.push_back("-heur");
    testing::RunResult r = testing::Run(args, o);
    // The name given without heuristics stays when they are on.
    std::string expected = "Trivial (48)";
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_NE(testing::ReadFile(log).find("victim.com\t" + expected + "\n"), std::string::npos)
        << testing::ReadFile(log);
    ::unlink(log.c_str());
  }
}

}  // namespace
}  // namespace varnox
