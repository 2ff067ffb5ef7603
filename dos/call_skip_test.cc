// The call-and-skip entry detector on crafted entry code.
#include "dos/call_skip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crafted_sample.h"

namespace varnox {
namespace {

using testing::Placed;
using testing::PlacedSample;

// One crafted sample and the verdict it must get: `what` labels any failure, `parts` are byte runs
// placed at offsets, and an empty verdict means the detector names nothing.
struct Case {
  const char* what;
  std::vector<Placed> parts;
  const char* verdict;
};

// Each case is loaded in turn into the same Sample, and the detector runs from offset 0. The
// verdict is compared as text, and SCOPED_TRACE tags any mismatch with the case's label.
void ExpectVerdicts(const std::vector<Case>& cases) {
  Sample sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlacedSample(c.parts).Load(sample);
    EXPECT_EQ(DetectCallSkip(SamplePtr(sample, 0)).view(), std::string_view(c.verdict));
  }
}

// CALL $+3 / POP AX / MOV BP,AX with the key bytes 00 07 05 05 00: "JDC".
constexpr const char* kPopAx = "E8 00 00 58 8B E8 00 07 05 05 00";
// The same CALL with all key bytes zero: a family name.
constexpr const char* kPopAxZero = "E8 00 00 58 8B E8";

// The first stage finds the CALL at offsets 0 and 3 but not at 4. A row that is known to name
// nothing does not end detection, so the later CALL scan still names the POP AX code placed at
// offset 14.
TEST(CallSkip, CallOverTwoBytes) {
  ExpectVerdicts({
      {"POP SI after the two bytes", {{0, "E8 02 00 00 00 5E 00 03 00 00 02 00 00 03"}}, "Estonia"},
      {"at offset 3", {{3, "E8 02 00 00 00 5E 00 03 00 00 02 00 00 03"}}, "Estonia"},
      {"at offset 4 the first stage misses it",
       {{4, "E8 02 00 00 00 5E 00 03 00 00 02 00 00 03"}}, ""},
      {"PUSH SI", {{0, "E8 02 00 00 00 56 00 03 00 00 02 00 00 03"}}, "Estonia"},
      {"neither PUSH SI nor a POP", {{0, "E8 02 00 00 00 57 00 03 00 00 02 00 00 03"}}, ""},
      {"a key known to name nothing goes on to the CALL scan",
       {{0, "E8 02 00 00 00 5E 02 01 03 03 02 02 03 02"}, {14, kPopAxZero}}, "Type_FamAX.0000"},
  });
}

// Without a jump, the scan reaches offset 14 but not 15. After EB 30, it covers 48 through 62
// (0x30 plus 14), so 47 and 63 both miss. A backward short jump, or a near jump of 0x130, leaves
// the window where it was.
TEST(CallSkip, CallScanWindow) {
  ExpectVerdicts({
      {"at offset 14", {{14, kPopAx}}, "JDC"},
      {"at offset 15", {{15, kPopAx}}, ""},
      {"a short jump moves the window", {{0, "EB 30"}, {62, kPopAx}}, "JDC"},
      {"to 14 bytes past its length", {{0, "EB 30"}, {63, kPopAx}}, ""},
      {"and starts it at the jump's length", {{0, "EB 30"}, {47, kPopAx}}, ""},
      {"a backward short jump does not", {{0, "EB 7F"}, {14, kPopAx}}, "JDC"},
      {"a near jump of under 127", {{0, "E9 30 00"}, {62, kPopAx}}, "JDC"},
      {"a longer near jump does not", {{0, "E9 30 01"}, {62, kPopAx}}, ""},
      {"CALL then JMP near", {{0, "E8 10 00 E9 84 02 03 01 03"}}, "Cascade"},
      {"a CALL of 2 then JMP near", {{0, "E8 02 00 E9 84 02 03 01 03"}}, ""},
      {"CALL over two bytes then JMP short", {{0, "E8 02 00 EB 7F 00 05 0E 0E 0A"}},
       "Happy Shiny.Unknown"},
      {"a backward JMP short", {{0, "E8 02 00 EB 80 00 05 0E 0E 0A"}}, ""},
      {"CLD / CALL / MOV SI / JMP SI", {{0, "FC E8 06 03 BE 05 01 03 01 00 00 FF E6"}},
       "Cascade"},
  });
}

// Each instruction after CALL $+3 / POP has its own table. ADD SI gives nothing for a key in no
// row, while POP AX and SUB BP / MOV [BP+d16],SP fall back to a Type_Fam name with the key in hex.
TEST(CallSkip, InstructionAfterTheCall) {
  ExpectVerdicts({
      {"ADD SI", {{0, "E8 00 00 5E 81 C6 00 01 00 00 01 02 02 01 01 00"}}, "PCBB"},
      {"ADD SI with a key in no row", {{0, "E8 00 00 5E 81 C6 00 01 00 00 01 02 02 01 01 01"}},
       ""},
      {"POP AX / MOV BP,AX", {{0, kPopAx}}, "JDC"},
      {"its other row", {{0, "E8 00 00 58 8B E8 00 0D 04 07 0C"}}, "Lawine.Small"},
      {"its family", {{0, "E8 00 00 58 8B E8 01 07 05 05 00"}}, "Type_FamAX.7551"},
      {"SUB BP / PUSH DS / PUSH ES", {{0, "E8 00 00 5D 81 ED 00 01 1E 06 14 02 01 03 02 01"}},
       "Quadratic"},
      {"a key of 0", {{0, "E8 00 00 5D 81 ED 03 01 1E 06 08"}}, "Swiss Phoenix"},
      {"SUB BP / MOV [BP+d16],SP", {{0, "E8 00 00 5D 81 ED 00 01 89 A6 14 03 01 01 00 03"}},
       "Dave"},
      {"its family", {{0, "E8 00 00 5D 81 ED 00 01 89 A6"}}, "Type_FamHtTM.A000"},
      {"a key known to name nothing", {{0, "E8 00 00 5D 81 ED 00 01 1E 06 21 03 00 00 02 02"}},
       ""},
      {"SUB BP without the next instruction", {{0, "E8 00 00 5D 81 ED 00 01 90 90"}}, ""},
  });
}

// An any row names on the first hash alone, but a pair row also needs the second. For the
// nine-byte key, a matching low word with a different high word gives the row's other name.
TEST(CallSkip, HashPairAndNineByteKey) {
  ExpectVerdicts({
      {"a row for the first hash alone", {{0, "E8 00 00 56 D0 02 03 01 03"}}, "Cascade"},
      {"a row for both hashes", {{0, "E8 00 00 56 C1 01 03 03 03 DA 01 01 01 01 00 00 01"}},
       "Accept"},
      {"only the first hash matches", {{0, "E8 00 00 56 C1 01 03 03 03 DA 01 01 01 01 00 00 02"}},
       ""},
      {"then the nine-byte key is tried", {{0, "E8 00 00 56 BF 02 00 53 B3 BA"}},
       "Happy Shiny.Unknown"},
      {"both words of the nine-byte key", {{0, "E8 00 00 5F 91 06 06 08 09 0B"}},
       "Ph\x94nix.2000"},
      {"the low word alone", {{0, "E8 00 00 5F 92 06 06 08 09 0B"}}, "Ph\x94nix.Unknown"},
      {"the CALL's E8 after CLD falls off the key",
       {{0, "FC E8 02 0C BE DF 05 0E 0E 0A 00 FF E6"}}, "Happy Shiny"},
  });
}

// The CALL scan first looks for a CALL or CLD over a window inside the
// sample, sixteen offsets a step; the same bytes so near the end that the
// window runs past it are read byte by byte with zeros beyond, and must give
// the same verdict, with and without a jump at the start that moves the scan.
TEST(CallSkip, CallScanAtTheSampleEndReadsAsTheSameBytesAtTheStart) {
  // These are the opcodes and operands the detector looks for, so random draws often form CALLs,
  // POPs and jumps.
  static constexpr std::uint8_t kAlphabet[] = {0xE8, 0x00, 0x02, 0x56, 0x58, 0x5E, 0x87, 0x8B, 0xE9,
                                               0xEB, 0xFC, 0xBE, 0xFF, 0xE6, 0x81, 0xC6, 0x05, 0x7F};
  // With a fixed seed, every run tests the same samples, so a failing round number can be
  // reproduced.
  std::mt19937 rng(2929);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int named = 0;
  Sample sample;
  for (int round = 0; round < 6000; ++round) {
    // This gives 4 to 44 visible bytes, which is enough for the jump written at index 2.
    const int visible = 4 + pick(41);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(visible));
    for (std::uint8_t& b : bytes) b = kAlphabet[pick(static_cast<int>(std::size(kAlphabet)))];
    // Byte 2 set to zero makes an E9 jump's high byte zero, giving a forward near jump of 0 to 23.
    if (pick(3) == 0) {  // a short or near jump over a few bytes
      bytes[0] = pick(2) == 0 ? 0xEB : 0xE9;
      bytes[1] = static_cast<std::uint8_t>(pick(24));
      bytes[2] = 0x00;
    }
    if (pick(2) == 0) {  // CALL $+3 / POP AX / MOV BP,AX, which always names, anywhere
      static constexpr std::uint8_t kCall[] = {0xE8, 0x00, 0x00, 0x58, 0x8B, 0xE8};
      // `at` runs from 0 to visible-4, and the copy stops at the last visible byte, so the pattern
      // may be cut short.
      const int at = pick(visible - 3);
      for (int i = 0; i < 6 && at + i < visible; ++i) bytes[static_cast<std::size_t>(at + i)] = kCall[i];
    }
    // Clearing before each copy makes every byte outside the placed ones read zero in both
    // placements.
    sample.Clear();
    std::memcpy(sample.bytes, bytes.data(), bytes.size());
    const Str255 at_start = DetectCallSkip(SamplePtr(sample, 0));
    sample.Clear();
    // With this offset, the last visible byte sits on the sample's final offset, so any window
    // past it reads the zeros beyond the end.
    const std::int64_t end = kSampleSize - visible;
    std::memcpy(sample.bytes + end, bytes.data(), bytes.size());
    // ASSERT stops at the first round whose verdicts differ.
    ASSERT_EQ(DetectCallSkip(SamplePtr(sample, end)), at_start) << "round " << round;
    named += !at_start.empty();
  }
  // This guards against the comparison passing only because every verdict came out empty.
  EXPECT_GT(named, 0);
}

TEST(CallSkip, BuiltProgramNamesCraftedFiles) {
  testing::TempDir dir;
  // JMP near 0: the entry is the byte after it; the heuristics change nothing.
  std::string estonia =
      testing::PlacedSample({{0, "E9 00 00 E8 02 00 00 00 5E 00 03 00 00 02 00 00 03"}}, 64).str();
  // The same 64-byte file must be named with heuristics off and on.
  EXPECT_EQ(testing::ProgramVerdict(dir, "estonia.com", estonia, false), "Estonia");
  EXPECT_EQ(testing::ProgramVerdict(dir, "estonia.com", estonia, true), "Estonia");
  // The JMP near 0 puts kPopAx's CALL at the entry, which is byte 3 of the file.
  std::string pop_ax = testing::PlacedSample({{0, "E9 00 00"}, {3, kPopAx}}, 64).str();
  EXPECT_EQ(testing::ProgramVerdict(dir, "jdc.com", pop_ax, false), "JDC");
}

}  // namespace
}  // namespace varnox
