// The start-signature, CALL-target, MOV-chain and Manzon detectors on
// crafted entry code, and the program naming crafted .com files.
#include "dos/start_signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/pattern.h"
#include "dos/sample.h"
#include "dos/sparse_signature.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

constexpr SparseSignature kStartRows[] = {
#define SL_ROW(name, conditions) ParseSparse(name, conditions),
#include "dos/start_signature_sl.def"
#undef SL_ROW
};
constexpr SparseSignature kCallPatterns[] = {
#define CALL_PATTERN(name, conditions) ParseSparse(name, conditions),
#include "dos/start_signature_keys.def"
};

using Kind = SparseCondition::Kind;
using testing::Put;

// Entry code is written into the sample at given offsets; the rest is zero.
class StartSignatureTest : public ::testing::Test {
 protected:
  Sample sample;

  std::string Loop(bool heuristics, std::uint16_t length = kSampleSize) {
    return DetectLoopFamily(SamplePtr(sample, 0), heuristics, length).str();
  }
  std::string Chain() {
    std::string plain = DetectMovChain(SamplePtr(sample, 0), false).str();
    EXPECT_EQ(DetectMovChain(SamplePtr(sample, 0), true).str(), plain) << "the flag changes nothing";
    return plain;
  }

  // A byte that meets c, chosen off the condition's edge where it has one.
  static std::uint8_t Meeting(const SparseCondition& c) {
    switch (c.kind) {
      case Kind::kEqual: return c.values[0];
      case Kind::kNotEqual: return static_cast<std::uint8_t>(c.values[0] + 1);
      case Kind::kOneOf: return c.values[c.count - 1];
      case Kind::kMasked: return static_cast<std::uint8_t>(c.values[0] + 5);
      case Kind::kBelow: return static_cast<std::uint8_t>(c.values[0] - 1);
      case Kind::kAbove: return static_cast<std::uint8_t>(c.values[0] + 1);
      case Kind::kKeyK: break;
    }
    ADD_FAILURE();
    return 0;
  }
  // A byte that fails c, as close to meeting it as possible.
  static std::uint8_t Failing(const SparseCondition& c) {
    switch (c.kind) {
      case Kind::kEqual: return static_cast<std::uint8_t>(c.values[0] + 1);
      case Kind::kNotEqual:
      case Kind::kBelow:
      case Kind::kAbove: return c.values[0];
      case Kind::kMasked:
        return static_cast<std::uint8_t>(c.values[0] == 0 ? 8 : c.values[0] - 1);
      case Kind::kOneOf:
        for (int b = 0;; ++b) {
          bool in = false;
          for (int i = 0; i < c.count; ++i) in = in || c.values[i] == b;
          if (!in) return static_cast<std::uint8_t>(b);
        }
      case Kind::kKeyK: break;
    }
    ADD_FAILURE();
    return 0;
  }

  // Writes bytes at k that meet every condition of s; a KeyK condition is met
  // by filling the hashed bytes no other condition fixes, from the heaviest
  // down. Returns the offset of the lightest such byte (-1 when none).
  std::int64_t Satisfy(const SparseSignature& s, std::int64_t k) {
    bool fixed[8] = {};
    const SparseCondition* key = nullptr;
    for (int i = 0; i < s.count; ++i) {
      const SparseCondition& c = s.conditions[i];
      if (c.kind == Kind::kKeyK) {
        key = &c;
        continue;
      }
      sample.bytes[k + c.offset] = Meeting(c);
      if (c.offset >= 4 && c.offset <= 11) fixed[c.offset - 4] = true;
    }
    std::int64_t lightest = -1;
    if (key == nullptr) return lightest;
    std::uint16_t missing = static_cast<std::uint16_t>(key->key - ShiftSum8(SamplePtr(sample, k + 4)));
    for (int i = 0; i < 8; ++i) {
      if (fixed[i]) continue;
      unsigned weight = 1u << (2 * (7 - i));
      unsigned b = missing / weight > 255 ? 255 : missing / weight;
      sample.bytes[k + 4 + i] = static_cast<std::uint8_t>(b);
      missing = static_cast<std::uint16_t>(missing - b * weight);
      lightest = k + 4 + i;
    }
    EXPECT_EQ(ShiftSum8(SamplePtr(sample, k + 4)), key->key) << s.name;
    return lightest;
  }
};

// ---- Table of start signatures ----

TEST_F(StartSignatureTest, EveryStartSignatureNamesItsVirusAtEachStartOffset) {
  for (const SparseSignature& row : kStartRows) {
    for (std::int64_t k = 0; k <= 2; ++k) {
      sample.Clear();
      Satisfy(row, k);
      EXPECT_EQ(Loop(false), row.name) << "start " << k;
      EXPECT_EQ(Loop(true), row.name) << "start " << k;
    }
  }
}

TEST_F(StartSignatureTest, EveryConditionOfAStartSignatureIsNeeded) {
  for (const SparseSignature& row : kStartRows) {
    for (int i = 0; i < row.count; ++i) {
      sample.Clear();
      std::int64_t lightest = Satisfy(row, 1);
      const SparseCondition& c = row.conditions[i];
      if (c.kind == Kind::kKeyK) {
        sample.bytes[lightest] ^= 1;
      } else {
        sample.bytes[1 + c.offset] = Failing(c);
      }
      EXPECT_FALSE(SparseMatches(row, SamplePtr(sample, 1))) << row.name << " condition " << i;
    }
  }
}

// The quick tests read a window inside the sample without checking each
// byte; the same bytes so near the end that the window runs past it are read
// byte by byte with zeros beyond. Both reads must give the same verdict: for
// each start row met at each start offset, with one of its conditions
// failed, and for random bytes drawn from what the rows test.
TEST_F(StartSignatureTest, StartsAtTheSampleEndReadAsTheSameBytesAtTheStart) {
  std::vector<std::uint8_t> alphabet = {0x00, 0xFF, 0xE8, 0x8C, 0x8B};
  for (const SparseSignature& row : kStartRows)
    for (int i = 0; i < row.count; ++i)
      if (row.conditions[i].kind != Kind::kKeyK) alphabet.push_back(Meeting(row.conditions[i]));
  int named = 0;
  // The first n bytes at the start and at the end give one verdict.
  auto same_at_the_end = [&](std::size_t n, const std::string& what) {
    std::vector<std::uint8_t> code(sample.bytes, sample.bytes + n);
    for (bool heuristics : {false, true}) {
      const std::string at_start = Loop(heuristics);
      sample.Clear();
      const std::int64_t end = kSampleSize - static_cast<std::int64_t>(n);
      Put(sample, end, code);
      ASSERT_EQ(DetectLoopFamily(SamplePtr(sample, end), heuristics, kSampleSize).str(), at_start) << what;
      sample.Clear();
      Put(sample, 0, code);
      named += !at_start.empty();
    }
  };
  for (const SparseSignature& row : kStartRows) {
    for (std::int64_t k = 0; k <= 2; ++k) {
      for (int failed = -1; failed < row.count; ++failed) {
        sample.Clear();
        const std::int64_t lightest = Satisfy(row, k);
        if (failed >= 0) {
          const SparseCondition& c = row.conditions[failed];
          if (c.kind == Kind::kKeyK) {
            sample.bytes[lightest] ^= 1;
          } else {
            sample.bytes[k + c.offset] = Failing(c);
          }
        }
        std::size_t n = 1;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kSampleSize); ++i)
          if (sample.bytes[i] != 0) n = i + 1;
        same_at_the_end(n, std::string(row.name) + " at " + std::to_string(k) + " failing " +
                               std::to_string(failed));
      }
    }
  }
  std::mt19937 rng(1818);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 3000; ++round) {
    sample.Clear();
    const std::size_t n = 1 + pick(24);
    for (std::size_t i = 0; i < n; ++i) sample.bytes[i] = alphabet[pick(alphabet.size())];
    same_at_the_end(n, "round " + std::to_string(round));
  }
  EXPECT_GT(named, 0);
}

// Where the bytes fit two signatures at once, the one higher in the table
// (or one above it) names the file.
TEST_F(StartSignatureTest, TheFirstMatchingSignatureInTableOrderWins) {
  constexpr std::size_t n = std::size(kStartRows);
  auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < n; ++i)
      if (name == kStartRows[i].name) return i;
    return n;
  };
  int overlapping = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (std::string(kStartRows[i].name) == kStartRows[j].name) continue;
      // The smallest byte at each offset that meets the conditions of both.
      sample.Clear();
      bool possible = true;
      for (const SparseSignature* row : {&kStartRows[i], &kStartRows[j]}) {
        for (int c = 0; c < row->count && possible; ++c) {
          if (row->conditions[c].kind == Kind::kKeyK) possible = false;
        }
      }
      for (int offset = 0; offset < 150 && possible; ++offset) {
        bool constrained = false;
        int value = -1;
        for (int b = 0; b < 256 && value < 0; ++b) {
          sample.bytes[offset] = static_cast<std::uint8_t>(b);
          bool all = true;
          for (const SparseSignature* row : {&kStartRows[i], &kStartRows[j]}) {
            for (int c = 0; c < row->count; ++c) {
              if (row->conditions[c].offset != offset) continue;
              constrained = true;
              all = all && ConditionHolds(row->conditions[c], SamplePtr(sample, 0));
            }
          }
          if (all) value = b;
        }
        if (value < 0) possible = false;
        sample.bytes[offset] = static_cast<std::uint8_t>(constrained ? value : 0);
      }
      if (!possible) continue;
      ASSERT_TRUE(SparseMatches(kStartRows[i], SamplePtr(sample, 0)) &&
                  SparseMatches(kStartRows[j], SamplePtr(sample, 0)));
      ++overlapping;
      EXPECT_LE(index_of(Loop(false)), i) << kStartRows[i].name << " / " << kStartRows[j].name;
    }
  }
  EXPECT_GT(overlapping, 0) << "no two signatures can meet: the test shows nothing";
}

TEST_F(StartSignatureTest, HandWrittenStarts) {
  struct Case {
    const char* name;
    std::int64_t at;
    std::vector<int> bytes;  // from offset at on; -1 leaves a byte zero
    std::string expected;
  };
  const int _ = -1;
  const Case cases[] = {
      {"HWF one byte in", 1,
       {0x1E, 0xBB, _, _, 0x0E, _, _, 0x1F, 0xB9, _, _, 0x51, _, _, 0x81, 0xC1, _, _, 0x58,
        _, _, _, 0x07, _, _, _, _, _, _, 0xE2},
       "HWF"},
      // KeyK 2600 = 02 at +6 (x 1024), 02 at +7 (x 256) and 28 at +11.
      {"Yankee", 0, {0xB4, 0x30, _, _, 0x3C, _, 0x02, 0x02, _, _, _, 0x28, _, 0xBE, _, _, 0x87},
       "Yankee.XPEH (5856)"},
      {"Yankee, other key", 0,
       {0xB4, 0x30, _, _, 0x3C, _, 0x02, 0x02, _, _, _, 0x29, _, 0xBE, _, _, 0x87}, ""},
      // KeyK 64749 = 02 x 16384 + 46 x 4096 + 81 x 1024 + 18 x 256 + ED.
      {"Tron", 2, {0x0E, 0x1F, 0xBE, _, 0x02, 0x46, 0x81, 0x18, _, _, _, 0xED}, "Tron"},
      {"Pieck.4444.A with C0 and 0E", 0,
       {0x2E, 0xC0, 0x0E, _, _, _, 0x2E, 0xFF, 0x06, _, _, _, 0x2E, 0x81, 0x3E, _, _, _, _,
        0x75, 0xEB},
       "Pieck.4444.A"},
      {"Noone", 0,
       {_, _, _, 0x81, _, _, _, 0x75, 0x09, 0x81, _, 0x42, 0xFB, 0x16, 0x00, 0xEB, 0x01, 0x90,
        0x80, _, _, _, 0xE9, 0xEA, 0xFF},
       "Noone"},
      {"Predator", 1, {0xBA, _, _, 0xB1, _, 0xFA, 0x8B, 0xEC, 0xBC}, "Predator"},
      {"Ontario III", 2,
       {0xBF, _, _, 0xBB, _, _, 0x82, _, _, 0xB0, _, 0x2E, _, _, _, _, _, 0xE2}, "Ontario III"},
      {"SysLock", 0, {0x8C, _, 0x8B, _, 0x81, 0xC1, _, _, 0x51, 0x33, _, 0x51, 0xCB}, "SysLock"},
      // KeyK 15035 over 02 02 03 8E 02 03 02 03.
      {"VComm", 1,
       {0x8C, 0xD1, 0x8B, 0xD4, 0x02, 0x02, 0x03, 0x8E, 0x02, 0x03, 0x02, 0x03, 0xFB, 0x1E},
       "VComm"},
  };
  for (const Case& c : cases) {
    sample.Clear();
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
      if (c.bytes[i] >= 0)
        sample.bytes[c.at + static_cast<std::int64_t>(i)] = static_cast<std::uint8_t>(c.bytes[i]);
    EXPECT_EQ(Loop(false), c.expected) << c.name;
  }
}

TEST_F(StartSignatureTest, NamesKeepTheirCodePage437Letters) {
  Put(sample, 17, {0xFA});
  Put(sample, 34, {0x50});
  Put(sample, 51, {0xBB, 0, 0xFF});
  Put(sample, 72, {0x89, 0x1C});
  Put(sample, 91, {0xAD});
  Put(sample, 108, {0x94});
  Put(sample, 124, {0xB9});
  EXPECT_EQ(Loop(false), "Lucky.Gott2/L\x84stig");

  sample.Clear();
  // KeyL 12118 over 8C 00 8B 03 01 01 01 02, KeyK 31136 over 01 01 01 02 8E 02 00 00.
  Put(sample, 0, {0x8C, 0x00, 0x8B, 0x03, 0x01, 0x01, 0x01, 0x02, 0x8E, 0x02, 0x00, 0x00});
  ASSERT_EQ(ShiftSum8(SamplePtr(sample, 0)), 12118);
  ASSERT_EQ(ShiftSum8(SamplePtr(sample, 4)), 31136);
  EXPECT_EQ(Loop(false), std::string("Hall\x94") + "chen");
}

// ---- Scitzo and VCL.Spawn: a byte searched for in a short window ----

TEST_F(StartSignatureTest, ScitzoNeedsAShortBackwardLoopBetweenItsXorAndJump) {
  struct Case {
    std::int64_t loop_at;
    int displacement;
    bool named;
  } cases[] = {
      {31, 0xF6, true}, {35, 0xFF, true}, {30, 0xF6, false}, {33, 0xF5, false},
      {36, 0xF6, false},  // its displacement byte is the jump's EB
  };
  for (const Case& c : cases) {
    for (std::int64_t k = 0; k <= 2; ++k) {
      sample.Clear();
      Put(sample, k + 27, {0x81, 0x34});
      Put(sample, k + 37, {0xEB, 0x3B});
      if (c.loop_at != 36) Put(sample, k + c.loop_at, {0xE2, c.displacement});
      else Put(sample, k + 36, {0xE2});
      EXPECT_EQ(Loop(false), c.named ? "Scitzo" : "") << c.loop_at << " at start " << k;
    }
  }
}

TEST_F(StartSignatureTest, VclSpawnWantsBothCallsAndBothLoadsInsideItsWindow) {
  auto spawn = [&](std::int64_t int2e_at) {
    sample.Clear();
    Put(sample, 1, {0xB4, 0x4A, 0xBB});
    Put(sample, 1 + 5, {0xBC});
    Put(sample, 1 + 8, {0xCD, 0x21});
    Put(sample, 1 + 11, {0xBE});
    Put(sample, 1 + int2e_at, {0xCD, 0x2E});
    return Loop(false);
  };
  EXPECT_EQ(spawn(14), "VCL.Spawn");
  EXPECT_EQ(spawn(17), "VCL.Spawn");  // 2E at start + 18, the window's last byte
  EXPECT_EQ(spawn(18), "");           // 2E one byte past it
  sample.Clear();
  Put(sample, 0, {0xB4, 0x4A, 0xBB, 0xCD, 0x21, 0xCD, 0x2E, 0xBC});
  EXPECT_EQ(Loop(false), "") << "no MOV SI";
}

// ---- Keyed families and the heuristics flag ----

struct KeyedCase {
  const char* what;
  std::vector<std::pair<std::int64_t, std::vector<int>>> code;
  std::string plain;      // without the heuristics flag
  std::string heuristic;  // with it
};

TEST_F(StartSignatureTest, KeyedFamiliesAndWhatTheHeuristicsFlagAdds) {
  const KeyedCase cases[] = {
      // KeyK 1783: 06 at +7, F7 at +11; KeyK 46272: 02 at +4, 0D at +6, 03 at +8.
      {"Dividide.A", {{0, {0x92, 0x86, 0xED, 0x92}}, {7, {0x06}}, {11, {0xF7}}},
       "VCL (Dividide.A)", "VCL (Dividide.A)"},
      {"Dividide.B", {{1, {0x92, 0x86, 0xED, 0x92, 0x02, 0, 0x0D, 0, 0x03}}},
       "VCL (Dividide.B)", "VCL (Dividide.B)"},
      {"VCL other", {{0, {0x92, 0x86, 0xED, 0x92}}, {11, {0x01}}}, "", "VCL.Trivial.0001"},
      {"Annihilator", {{0, {0x90, 0, 0, 0, 0xB9, 0, 0, 0, 0, 0x81, 0x37, 0, 0, 8, 2, 1, 8}}},
       "Annihilator", "Annihilator"},
      {"Golgi", {{2, {0x90, 0, 0, 0, 0xB9, 0, 0, 0, 0, 0x81, 0x37, 0, 0, 0xF, 4, 0, 2}}},
       "Golgi", "Golgi"},
      {"FamI other", {{0, {0x90, 0, 0, 0, 0xB9, 0, 0, 0, 0, 0x81, 0x37, 0, 0, 1, 2, 3, 4}}},
       "", "Type FamI.1234"},
      {"FamI after MOV BX", {{0, {0xBB, 0, 0, 0, 0xB9, 0, 0, 0, 0, 0x81, 0x37, 0, 0, 1, 2, 3, 4}}},
       "", ""},
      // KeyL = ShiftSum8 of 8C 00 8B 04 03 00 02 01, KeyK of 03 00 02 01 FF 66 03 00.
      {"Sentinel", {{0, {0x8C, 0x00, 0x8B, 0x04, 0x03, 0x00, 0x02, 0x01, 0xFF, 0x66, 0x03, 0x00}}},
       "Sentinel", "Sentinel"},
      {"Grace", {{0, {0x8C, 0x06, 0x8B, 0x09, 0x03, 0x00, 0x03, 0x02}}}, "Grace", "Grace"},
      {"FamX other", {{0, {0x8C, 0, 0x8B}}, {11, {0x01}}}, "", "Type FamX.0001-2C00"},
  };
  for (const KeyedCase& c : cases) {
    sample.Clear();
    for (const auto& [at, bytes] : c.code) Put(sample, at, bytes);
    EXPECT_EQ(Loop(false), c.plain) << c.what;
    EXPECT_EQ(Loop(true), c.heuristic) << c.what;
  }
}

TEST_F(StartSignatureTest, QuietKeysEndTheSearchEvenBeforeALaterStartWouldMatch) {
  // Paraguay's signature one byte in; the start itself is 8C .. 8B.
  const SparseSignature& paraguay = kStartRows[7];
  ASSERT_STREQ(paraguay.name, "Paraguay");
  Satisfy(paraguay, 1);
  Put(sample, 0, {0x8C, 0, 0x8B});
  Put(sample, 4, {0x02, 0x03, 0x01, 0x03, 0x02, 0x02, 0x01, 0x01});  // KeyK 47013
  EXPECT_EQ(Loop(false), "Paraguay");
  EXPECT_EQ(Loop(true).rfind("Type FamX.B7A5-", 0), 0u);
  sample.bytes[11] = 0x02;  // KeyK 47014
  EXPECT_EQ(Loop(false), "");
  EXPECT_EQ(Loop(true), "");
  // KeyK 60622 = 3 x 16384 + 2 x 4096 + 3 x 1024 + 3 x 64 + 3 x 4 + 2.
  Put(sample, 4, {0x03, 0x02, 0x03, 0x00, 0x03, 0x00, 0x03, 0x02});
  ASSERT_EQ(ShiftSum8(SamplePtr(sample, 4)), 60622);
  EXPECT_EQ(Loop(true), "");
}

// ---- The code a leading CALL points to ----

TEST_F(StartSignatureTest, ACallIsFollowedAsIfItStoodAtTheStart) {
  // A CALL one byte in with displacement 40: the target is 43, not 44.
  auto with_gate_at = [&](std::int64_t p) {
    sample.Clear();
    Put(sample, 0, {0x90, 0xE8, 0x40, 0x00});
    // ShiftSum8 1693 over 00 00 00 06 02 01 03 01; KeyW 9D00 is no family.
    Put(sample, p, {0, 0, 0, 0x06, 0x02, 0x01, 0x03, 0x01});
  };
  with_gate_at(0x43);
  EXPECT_EQ(Loop(false), "");
  EXPECT_EQ(Loop(true), "Type FamE.9D00");
  EXPECT_EQ(Loop(true, 0x41), "Type FamE.9D00");
  EXPECT_EQ(Loop(true, 0x40), "") << "the displacement must lie below the sample length";
  with_gate_at(0x44);
  EXPECT_EQ(Loop(true), "");
}

TEST_F(StartSignatureTest, CallTargets) {
  const KeyedCase cases[] = {
      {"VCL trojan", {{0, {0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0, 0, 0xE2, 0, 0xC3}}},
       "Type VCL.Trojan.0038", "Type VCL.Trojan.0038"},
      {"VCL trojan without RET", {{0, {0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0, 0, 0xE2}}},
       "", ""},
      {"Diamond two bytes on", {{2, {0x95, 0xFC, 0x5B, 0x2E, 0xFF, 0, 0xB8, 0, 0, 0, 0, 0x3D}}},
       "Diamond", "Diamond"},
      // Gate 1693 over 00 00 00 06 02 01 03 01, KeyW 40634 over 02 01 03 01 06 03 02 02.
      {"Ontario by key", {{0, {0, 0, 0, 0x06, 0x02, 0x01, 0x03, 0x01, 0x06, 0x03, 0x02, 0x02}}},
       "Ontario", "Ontario"},
  };
  for (const KeyedCase& c : cases) {
    sample.Clear();
    for (const auto& [at, bytes] : c.code) Put(sample, 100 + at, bytes);
    EXPECT_EQ(DetectCallTarget(SamplePtr(sample, 100), false).str(), c.plain) << c.what;
    EXPECT_EQ(DetectCallTarget(SamplePtr(sample, 100), true).str(), c.heuristic) << c.what;
  }
}

TEST_F(StartSignatureTest, CallTargetKeysAfterTheGate) {
  // Gate 1693 needs 06 02 01 03 01 at P+3; then the KeyW bytes P+4 ... P+11.
  struct Case {
    std::vector<int> bytes;  // from P+3
    std::string named;
  } cases[] = {
      {{0x06, 0x02, 0x01, 0x03, 0x01}, "Type FamE.9D00"},
      // Gate 56762 over 00 00 00 DD 02 03 02 02, KeyW over 02 03 02 02 00 00 00 F8.
      {{0xDD, 0x02, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0xF8}, "Type FamE.BAF8"},
  };
  for (const Case& c : cases) {
    sample.Clear();
    Put(sample, 203, c.bytes);
    EXPECT_EQ(DetectCallTarget(SamplePtr(sample, 200), false).str(), "");
    EXPECT_EQ(DetectCallTarget(SamplePtr(sample, 200), true).str(), c.named);
  }
}

TEST_F(StartSignatureTest, CallTargetPatternsAreSoughtAtFiveOffsets) {
  for (const SparseSignature& pattern : kCallPatterns) {
    for (std::int64_t q = 0; q <= 5; ++q) {
      sample.Clear();
      Satisfy(pattern, 300 + q);
      EXPECT_EQ(DetectCallTarget(SamplePtr(sample, 300), false).str(), q <= 4 ? pattern.name : "")
          << pattern.name << " at +" << q;
    }
  }
}

// ---- Manzon ----

TEST_F(StartSignatureTest, ManzonWantsACsPrefixedLoopBody) {
  // MOV CX,05xx / MOV SI,... / CS: XOR [SI],.. / ... / LOOP back to 6.
  auto manzon = [&] {
    sample.Clear();
    Put(sample, 0, {0xB9, 0x10, 0x05, 0xBE, 0x00, 0x01, 0x2E, 0x80, 0x34, 0x55, 0x46});
    Put(sample, 20, {0xE2, 0xF0});
  };
  manzon();
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");
  EXPECT_EQ(Loop(false), "Manzon");
  EXPECT_EQ(Loop(true, 0), "Manzon");

  manzon();
  sample.bytes[21] = 0xFB;  // the loop now starts past the prefix
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
  manzon();
  sample.bytes[2] = 0x06;
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
  manzon();
  sample.bytes[3] = 0xBF;
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
  manzon();
  sample.bytes[0] = 0xB8;
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
}

TEST_F(StartSignatureTest, ManzonLooksOnlyAtTheFirstFarLoop) {
  auto start = [&] {
    sample.Clear();
    Put(sample, 0, {0xB9, 0x10, 0x05, 0xBE});
    Put(sample, 14, {0x2E});
    Put(sample, 30, {0xE2, 0xEC});  // back to 12: the body holds the prefix at 14
  };
  start();
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");
  start();
  Put(sample, 10, {0xE2, 0xBB});  // not far enough back to count
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");
  start();
  Put(sample, 10, {0xE2, 0xFE});  // a far loop without the prefix comes first
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
  start();
  Put(sample, 7, {0xE2, 0xFE});  // before the window
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");

  // A LOOP at 67 still counts; one at 68 does not.
  sample.Clear();
  Put(sample, 0, {0xB9, 0x10, 0x05, 0xBE});
  Put(sample, 60, {0x2E});
  Put(sample, 67, {0xE2, 0xF0});
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");
  sample.bytes[67] = 0;
  Put(sample, 68, {0xE2, 0xF0});
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
}

TEST_F(StartSignatureTest, ManzonLoopReachingBeforeTheSampleFindsNoPrefixThere) {
  Put(sample, 0, {0xB9, 0x10, 0x05, 0xBE});
  Put(sample, 8, {0xE2, 0xBC});  // target 8 + 2 + BC - 256 = -58
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "");
  Put(sample, 5, {0x2E});
  EXPECT_EQ(DetectManzon(SamplePtr(sample, 0)).str(), "Manzon");
}

// ---- MOV chains ----

TEST_F(StartSignatureTest, MovChainWithAddOrXorAndLoop) {
  struct Case {
    const char* what;
    std::vector<int> code;
    std::string expected;
  } cases[] = {
      // a = BF + 4 (B8 + 4) = 943; + JNZ 75 = 1060.
      {"DeathBoy", {0xB8, 0, 0, 0xBF, 0, 0, 0x81, 0x34, 0, 0, 0x75, 0xF0}, "DeathBoy"},
      // a = BD + 4 (BD + 4) = 961; + LOOP E2 = 1187.
      {"Virogen", {0xBD, 0, 0, 0xBD, 0, 0, 0x2E, 0x81, 0x34, 0, 0, 0x47, 0xE2, 0xF0}, "Virogen"},
      {"Virogen 1191", {0xBE, 0, 0, 0xBD, 0, 0, 0x81, 0x34, 0, 0, 0xE2, 0xF0}, "Virogen"},
      // 937 + E2 = 1163.
      {"other", {0x40, 0xFB, 0xB8, 0, 0, 0x4B, 0xB9, 0, 0, 0x43, 0x81, 0x34, 0, 0, 0xFB, 0xE2, 0xF0},
       "Type Virogen.048B"},
      {"forward loop", {0xB8, 0, 0, 0xBF, 0, 0, 0x81, 0x34, 0, 0, 0x75, 0x80}, ""},
      {"JZ is no loop here", {0xB8, 0, 0, 0xBF, 0, 0, 0x81, 0x34, 0, 0, 0x74, 0xF0}, ""},
      {"two CS prefixes", {0xB8, 0, 0, 0xBF, 0, 0, 0x2E, 0x2E, 0x81, 0x34, 0, 0, 0x75, 0xF0}, ""},
  };
  for (const Case& c : cases) {
    sample.Clear();
    Put(sample, 0, c.code);
    EXPECT_EQ(Chain(), c.expected) << c.what;
  }
}

TEST_F(StartSignatureTest, LoopSearchEndsAtOffset299) {
  Put(sample, 0, {0xB8, 0, 0, 0xB9, 0, 0, 0x81, 0x34, 0, 0});
  Put(sample, 299, {0xE2, 0xF0});
  EXPECT_EQ(Chain(), "Type Virogen.048B");
  sample.Clear();
  Put(sample, 0, {0xB8, 0, 0, 0xB9, 0, 0, 0x81, 0x34, 0, 0});
  Put(sample, 300, {0xE2, 0xF0});
  EXPECT_EQ(Chain(), "");

  // Three MOVs: b = BE + 4 (B9 + 4 (B8 + 4)) = 3938.
  sample.Clear();
  Put(sample, 0, {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0});
  Put(sample, 299, {0x74, 0xF0});
  EXPECT_EQ(Chain(), "Type_AVRQUX.8452");  // 3938 + 7400 + F0
  sample.bytes[299] = 0;
  Put(sample, 300, {0x74, 0xF0});
  EXPECT_EQ(Chain(), "");
}

TEST_F(StartSignatureTest, ThreeMovsAndTheirLoop) {
  struct Case {
    const char* what;
    std::vector<int> code;
    std::string expected;
  } cases[] = {
      // b = 3938; KeyM = 3938 + 256 x E2 + F8 = 62042.
      {"unknown", {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0xE2, 0xF8},
       "Type_AVRQUX.F25A"},
      {"Stoned", {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0xE2, 0xF0}, "Stoned"},
      {"Guard", {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0x75, 0xE5}, "[Guard]"},
      // MOV BX, MOV BP and MOV DI are stepped over and take no part in the key.
      {"MOV BX, BP, DI between",
       {0xBB, 0, 0, 0xB8, 0, 0, 0xBD, 0, 0, 0xB9, 0, 0, 0xBF, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0,
        0xE2, 0xF8},
       "Type_AVRQUX.F25A"},
      {"filler and ADD AX",
       {0x90, 0xB8, 0, 0, 0xF8, 0x05, 0, 0, 0xB9, 0, 0, 0xFC, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0x90,
        0xFB, 0xE2, 0xF8},
       "Type_AVRQUX.F25A"},
      {"loop later on", {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0x46, 0x75, 0x10, 0x75, 0xF8},
       "Type_AVRQUX.855A"},  // 3938 + 7500 + F8
      {"two MOVs only", {0xB8, 0, 0, 0xB9, 0, 0, 0x81, 0x34, 0, 0, 0x46, 0x46}, ""},
      {"no loop", {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    sample.Clear();
    Put(sample, 0, c.code);
    EXPECT_EQ(Chain(), c.expected) << c.what;
  }
}

// ---- The program on crafted files ----

class StartSignatureProgramTest : public ::testing::Test {
 protected:
  // The log line of file name after a run of the program over it.
  std::string Scan(const std::string& name, const std::string& bytes, bool heuristics,
                   int* exit_code) {
    std::string path = dir_.Write(name, bytes);
    std::string log = dir_ / (name + (heuristics ? ".heur.log" : ".log"));
    std::vector<std::string> args = {"-file=" + path, "-logall", "-log=" + log};
    if (heuristics) args.push_back("-heur");
    testing::RunResult r = testing::Run(args, testing::ScanRunOptions(dir_));
    *exit_code = r.exit_code;
    std::string text = testing::ReadFile(log);
    std::size_t at = text.find(path + "\t");
    if (at == std::string::npos) return "(not scanned)";
    std::size_t end = text.find('\n', at);
    return text.substr(at + path.size() + 1, end - at - path.size() - 1);
  }
  static std::string Com(std::initializer_list<std::pair<std::size_t, std::vector<int>>> code,
                         std::size_t size = 400) {
    std::string b(size, '\0');
    for (const auto& [at, bytes] : code)
      for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = static_cast<char>(bytes[i]);
    return b;
  }
  testing::TempDir dir_;
};

TEST_F(StartSignatureProgramTest, NamesCraftedComFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string plain;
    std::string heuristic;
  } cases[] = {
      // A longer loop body than the tight kit decryptor loops tested
      // earlier in the chain: with the XOR at 6 theirs end by offset 20.
      {"manzon.com",
       Com({{0, {0xB9, 0x10, 0x05, 0xBE, 0x00, 0x01, 0x2E, 0x80, 0x34, 0x55, 0x46}},
            {21, {0xE2, 0xEF}}}),
       "Manzon", "Manzon"},
      {"tunes.com",
       Com({{0, {0x90, 0xBB, 0, 0, 0x0E, 0x1F, 0xB9, 0, 0, 0xB2, 0, 0x81, 0xC1, 0, 0, 0xEB}}}),
       "Three_Tunes", "Three_Tunes"},
      {"trivial.com", Com({{0, {0x92, 0x86, 0xED, 0x92}}, {11, {0x01}}}), "- OK? -",
       "VCL.Trivial.0001"},
      {"famx.com", Com({{1, {0x8C, 0, 0x8B}}, {12, {0x01}}}), "- OK? -",
       "Type FamX.0001-2C00"},
      // CALL one byte in, to offset 43h: its code hashes to the FamE gate.
      {"fame.com", Com({{0, {0x90, 0xE8, 0x40, 0x00}}, {0x43, {0, 0, 0, 0x06, 0x02, 0x01, 0x03, 0x01}}}),
       "- OK? -", "Type FamE.9D00"},
      {"movchain.com",
       Com({{0, {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0xE2, 0xF8}}}),
       "Type_AVRQUX.F25A", "Type_AVRQUX.F25A"},
      {"guard.com", Com({{0, {0xB8, 0, 0, 0xB9, 0, 0, 0xBE, 0, 0, 0x81, 0x34, 0, 0, 0x75, 0xE5}}}),
       "- OK? -", "- OK? -"},
  };
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_EQ(Scan(c.name, c.bytes, false, &code), c.plain) << c.name;
    EXPECT_EQ(code, c.plain == "- OK? -" ? 0 : 5) << c.name;
    EXPECT_EQ(Scan(c.name, c.bytes, true, &code), c.heuristic) << c.name << " -heur";
    EXPECT_EQ(code, c.heuristic == "- OK? -" ? 0 : 5) << c.name;
  }
}

}  // namespace
}  // namespace varnox
