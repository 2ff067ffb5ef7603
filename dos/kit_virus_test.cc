// Virus-kit decryptor loops and delta-offset code, on crafted entry code.
#include "dos/kit_virus.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/crafted_sample.h"

namespace varnox {
namespace {

using testing::Placed;
using testing::PlacedSample;

struct Case {
  const char* what;
  std::vector<Placed> parts;
  const char* plain;           // verdict without the heuristics flag
  const char* heur = nullptr;  // with it; nullptr: the same
};

// Runs each case twice from offset 0 of one reused Sample, without and then with heuristics, and
// labels any failure with the case text.
void ExpectVerdicts(const std::vector<Case>& cases, Str255 (*detect)(SamplePtr, bool)) {
  Sample sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlacedSample(c.parts).Load(sample);
    EXPECT_EQ(detect(SamplePtr(sample, 0), false).view(), std::string_view(c.plain));
    EXPECT_EQ(detect(SamplePtr(sample, 0), true).view(),
              std::string_view(c.heur != nullptr ? c.heur : c.plain));
  }
}

// MOV SI / MOV CX,0125 / XOR word [SI] / INC SI twice / LOOP.
constexpr const char* kLongLoop = "BE 00 01 B9 25 01 81 34 00 00 46 46 E2 F6";

// In kLongLoop the two MOVs make a candidate at s = 0. The 81 at byte 6 opens the loop, and the
// walk from byte 10 counts two INCs before E2 F6, so the long-loop namer runs. MOV CX's word
// 0x0125 = 293 gives 293 x 2 + 15 = 601. Words 0x50, 0x5C and 0x250 give 175, 199 and 1199, and
// only 1199 lies strictly between 200 and 1200.
TEST(PsMpcLoop, NamesDecryptorLoops) {
  // With one INC the walk starts at byte 10, past the first INC, so n is 1 and the key is 64 x FA
  // + 16 x E2 + 46 = 0x4CE6. In 04 02 48 no byte counts, giving 64 x 48 + 16 x 02 + 04 = 0x1224, a
  // row that names nothing; 05 instead gives 0x1225. The E2 may sit at byte 19 at most, so nine
  // NOPs pass with key 0x90 x 81 = 0x2D90 and ten do not.
  ExpectVerdicts(
      {
          {"two MOVs and XOR [BX],AX", {{0, "B8 00 00 BB 00 00 B8 00 00 2E 31 07"}}, "BW"},
          {"MOV CX gives the length: 0125 x 2 + 15", {{0, kLongLoop}}, "PS-MPC (601)",
           "Type PS-MPC (601)(A).F6FD"},
          {"a length of 175 is not above 200", {{0, "BE 00 01 B9 50 00 81 34 00 00 46 46 E2 F6"}},
           "PS-MPC", "Type PS-MPC(A).F6FD"},
          {"a length of 199 is not above 200", {{0, "BE 00 01 B9 5C 00 81 34 00 00 46 46 E2 F6"}},
           "PS-MPC", "Type PS-MPC(A).F6FD"},
          {"a length of 1199 is below 1200", {{0, "BE 00 01 B9 50 02 81 34 00 00 46 46 E2 F6"}},
           "PS-MPC (1.199)", "Type PS-MPC (1.199)(A).F6FD"},
          {"loop key in its table", {{0, "BE CF FA B9 25 01 81 34 00 00 46 46 E2 F6 FF 06"}},
           "Taz"},
          {"loop key of MOV CX / LOOP form",
           {{0, "B8 00 01 B9 51 F4 81 34 00 00 46 46 46 E2 F5"}}, "PS-MPC.Tiger.B"},
          {"found at offset 2", {{2, kLongLoop}}, "PS-MPC (601)", "Type PS-MPC (601)(A).F6FD"},
          {"offset 3 is past the last attempt", {{3, kLongLoop}}, ""},
          {"zeroed register, then a segment prefix",
           {{0, "BB 00 00 31 C0 81 C0 00 00 2E 80 34 55 00 43 43 75 F0"}}, "PS-MPC",
           "Type PS-MPC(A).8D50"},
          {"LOOP $ / INC moves the start on",
           {{0, "BE 00 01 B9 10 00 E2 FE 46 80 34 55 00 46 46 E2 F0"}}, "PS-MPC",
           "Type PS-MPC(A).B116"},
          {"one INC: key from the three bytes after the XOR",
           {{0, "BE 00 01 B9 10 00 80 34 55 46 46 E2 FA"}}, "Type_PS-MPC(B).4CE6"},
          {"short-loop key in its table", {{0, "BE 00 01 B9 10 00 80 34 55 00 05 E2 F9"}},
           "Lawine"},
          {"short-loop key known to name nothing",
           {{0, "BE 00 01 B9 10 00 80 34 55 00 04 02 48 E2 F0"}}, ""},
          {"its neighbour", {{0, "BE 00 01 B9 10 00 80 34 55 00 05 02 48 E2 F0"}},
           "Type_PS-MPC(B).1225"},
          {"a LOOP nine bytes on still counts",
           {{0, "BE 00 01 B9 10 00 81 34 00 00 90 90 90 90 90 90 90 90 90 E2 F6"}},
           "Type_PS-MPC(B).2D90"},
          {"ten bytes on it does not",
           {{0, "BE 00 01 B9 10 00 81 34 00 00 90 90 90 90 90 90 90 90 90 90 E2 F6"}}, ""},
          {"a forward LOOP is no loop", {{0, "BE 00 01 B9 10 00 80 34 55 46 46 E2 10"}}, ""},
          {"anti-debug jumps", {{0, "BE 00 01 B9 10 00 EB FC 80 00 00 EB F4"}}, "VCL.AntiDebug"},
          {"TEST word with its key", {{0, "BE 00 01 B9 10 00 BB 00 00 F7 84"}, {17, "09 00 75 F6"}},
           "Sirius"},
          {"TEST word with another key",
           {{0, "BE 00 01 B9 10 00 BB 00 00 F7 84"}, {17, "4C 00 12 34"}}, "FamG.1234"},
          {"LODSB / XOR AL / STOSB", {{0, "BE 00 01 B8 00 00 B9 10 00 FC AC 34 55 AA"}},
           "Skism.Bomb"},
          {"one MOV only", {{0, "BE 00 01 80 34 55 46 46 E2 FA"}}, ""},
      },
      DetectPsMpcLoop);
}

// E8 00 00 / POP BP / SUB BP,0103, then the given next instruction bytes.
std::vector<Placed> Delta(const char* next, std::int64_t at = 0) {
  // Bytes 8 and 9 are read high byte first as KeyB, so "00 01" gives 0x0001. The KeyD, 8C1D here,
  // comes from the block bytes and not from the next bytes.
  return {{at, "E8 00 00 5D 81 ED 03 01"}, {at + 8, next}};
}

// The delta row's kind picks the second key. KeyB 1E06 uses KeyD, so POP SI / SUB SI or an
// immediate of 0104 changes the name. KeyG hashes from the POP, so the third byte after 06 1E
// decides. KeyM hashes from byte 8. A key in no row is put between the row's prefix and suffix. In
// the exception case the bytes up to 18 make the 16 bytes from the POP hash to the veto.
TEST(KitVirus, DeltaBlockRowsAndSubTables) {
  ExpectVerdicts(
      {
          {"a row that names", Delta("00 01"), "CV4.A"},
          {"PUSH DS / PUSH ES on KeyD", Delta("1E 06"), "PS-MPC"},
          {"another KeyD of the same row", {{0, "E8 00 00 5E 81 EE 03 01 1E 06"}}, "SSR"},
          {"a KeyD in no row", {{0, "E8 00 00 5E 81 EE 04 01 1E 06"}}, "Type_FamVK1.8D31"},
          {"a named KeyD unless the code hashes to its exception",
           {{0, "E8 00 00 5D 81 ED 03 00 1E 06"}}, "Nado."},
          {"the exception", {{0, "E8 00 00 5D 81 ED 03 00 1E 06 5B 00 01 00 01 01 00 00 01"}}, ""},
          {"XOR AX,AX", Delta("33 C0"), "Blind Gurdian"},
          {"XOR AX,AX with a KeyD in no row", {{0, "E8 00 00 5D 81 ED 03 02 33 C0"}},
           "Type_BW.Generic.[8C1E]"},
          {"a conditional row", Delta("33 DB"), "Cheese"},
          {"KeyG", Delta("06 1E 10"), "Mannequin.A"},
          {"KeyG in no row", Delta("06 1E 00"), "Type_PS-MPC(G).0818"},
          {"KeyG of 0", {{0, "E8 00 00 5D 81 ED EF 02 B4 47 24"}}, "VC2000"},
          {"KeyM", Delta("8B C5 0D 03 00 00 00 02"), "MMIR.Bad_Attitude"},
          {"KeyM in no row", Delta("8B C5"), "Type_MMIR.1000"},
          {"KeyD in no row with brackets", {{0, "E8 00 00 5D 81 ED 03 02 B8 AD"}},
           "Type_VCLEar.[8C1E]"},
          {"delta block at offset 14", Delta("00 01", 14), "CV4.A"},
          {"delta block at offset 15", Delta("00 01", 15), ""},
      },
      DetectKitVirus);
}

// PUSH AX is read from the byte before the CALL, so the LEA form needs 50 there. Without it,
// SecondCall also fails, since that form is 8D 77 and not 8D 76. With POP BP, the 2D fails both
// the SUB AX form and SecondCall's 80-87 test. With POP CX, SecondCall searches but finds no E8.
TEST(KitVirus, OtherDeltaBlockForms) {
  ExpectVerdicts(
      {
          {"PUSH AX / CALL / POP BX / LEA SI,[BX+d8]", {{0, "50 E8 00 00 5B 8D 77 10 00 02 E6"}},
           "EMF"},
          {"the LEA form needs the PUSH AX", {{0, "E8 00 00 5B 8D 77 10 00 02 E6"}}, ""},
          {"IN AL,21", {{0, "E8 00 00 58 E4 21 00 00 05 00"}}, "CV4.B"},
          {"SUB AX / XCHG AX,BP", {{0, "E8 00 00 58 2D 03 01 95 81 FC"}}, "PS-MPC"},
          {"SUB AX needs POP AX", {{0, "E8 00 00 5D 2D 03 01 95 81 FC"}}, ""},
          {"no POP after the CALL", {{0, "E8 00 00 59 81 ED 03 01 00 01"}}, ""},
      },
      DetectKitVirus);
}

// KeyB 8DB6 leads here, and byte 4 picks the branch: 2D names Annihilator, and any byte but 81
// gives Type_FamVCLB with that byte, which is where the IN and XCHG forms land. With 81, a KeyH
// row returns before either search. With no row, the kit's start within 64 bytes, or BE 00 01 56
// B9 within 1000 bytes, replaces the fallback name, and the later search wins.
TEST(KitVirus, VclBranch) {
  ExpectVerdicts(
      {
          {"the kit's own start", {{0, "E8 00 00 5D 81 ED 06 01 8D B6 00"}}, "VCL"},
          {"a letter appended", {{0, "E8 00 00 5D 81 ED 03 01 8D B6 15"}}, "Seventh Son.AZ"},
          {"a row wins over the kit's start", {{0, "E8 00 00 5D 81 ED 06 01 8D B6 14"}},
           "VCL (Yankee.1)"},
          {"KeyH in no row", {{0, "E8 00 00 5D 81 ED 10 01 8D B6 00"}}, "Type_FamVCLH.1FE8"},
          {"KeyH in no row, compiled form",
           {{0, "E8 00 00 5D 81 ED 10 01 8D B6 00"}, {900, "BE 00 01 56 B9"}}, "VCL.Comp"},
          {"SUB AX", {{0, "E8 00 00 58 2D 00 00 95 8D B6"}}, "Annihilator"},
          {"any other instruction", {{0, "E8 00 00 5D E4 21 00 00 8D B6"}}, "Type_FamVCLB.E4"},
          {"XCHG AX,BP before it", {{0, "E8 00 00 5E 90 90 90 95 8D B6"}}, "Type_FamVCLB.90"},
      },
      DetectKitVirus);
}

// KitVirus returns DeltaFallback's result even when it is empty, so SecondCall is never tried and
// the E8 16 01 that names Fewster elsewhere is ignored. E810 and EB10 both give E800 under the
// mask F800, so they are named without heuristics; 1234 is not. Either byte search replaces the
// built name.
TEST(KitVirus, KeyInNoRowFallsBack) {
  ExpectVerdicts(
      {
          {"only the heuristics name it", Delta("12 34"), "", "Type_FamVCLA.1234/8C1D"},
          {"a CALL follows", Delta("E8 10"), "Type_VCL.E810"},
          {"a JMP short follows", Delta("EB 10"), "Type_VCL.EB10"},
          {"the kit's start within 64 bytes", {Delta("12 34")[0], Delta("12 34")[1],
                                               {20, "E8 00 00 5D 81 ED 06 01 8D B6"}},
           "VCL"},
          {"the kit's start past 64 bytes", {Delta("12 34")[0], Delta("12 34")[1],
                                             {63, "E8 00 00 5D 81 ED 06 01 8D B6"}},
           "", "Type_FamVCLA.1234/8C1D"},
          {"the kit's loop near the end of 2000 bytes",
           {Delta("12 34")[0], Delta("12 34")[1], {1998, "47 47 E2 F8 C3"}}, "VCL"},
          {"the loop at the last byte of the 2000",
           {Delta("12 34")[0], Delta("12 34")[1], {1999, "46 46 E2 F8 C3"}}, "",
           "Type_FamVCLA.1234/8C1D"},
          {"a KeyB in no row ends the detector",
           {Delta("12 34")[0], Delta("12 34")[1], {10, "E8 16 01"}}, "",
           "Type_FamVCLA.1234/8C1D"},
      },
      DetectKitVirus);
}

// Reached when the delta block names nothing or is no block. The CALL is searched over ten bytes
// from four past the POP, or past the PUSH SI after it, so with POP SI / LEA it may start at 16
// but not at 17. A null displacement row looks up the word at bytes 6 and 7: 0x0108 names Sirius.
// For 0x901A, the word 0x0400 at byte 18 is 1024, plus 33 gives 1057.
TEST(KitVirus, SecondCall) {
  ExpectVerdicts(
      {
          {"a conditional row that fails goes on", {{0, "E8 00 00 5D 81 ED 08 01 33 DB E8 02 00"}},
           "Sirius"},
          {"the SUB immediate with a length",
           {{0, "E8 00 00 5D 81 ED 1A 90 33 DB E8 02 00"}, {18, "00 04"}}, "Sirius (1.057)"},
          {"a SUB immediate in no row", {{0, "E8 00 00 5D 81 ED 05 01 33 DB E8 02 00"}},
           "Type_Sirius1.0105"},
          {"a row known to name nothing goes on",
           {{0, "E8 00 00 58 81 EE D1 00 8D B7 E8 16 01"}}, "Fewster"},
          {"nothing on from it", {{0, "E8 00 00 58 81 EE D1 00 8D B7"}}, ""},
          {"a KeyD in no row there", {{0, "E8 00 00 5D 81 ED 03 02 8D B7"}},
           "Type_VCLSirius2.8C1E"},
          {"POP SI / PUSH SI / SUB SI", {{0, "E8 00 00 5E 56 83 EE 10 E8 16 01"}}, "Fewster"},
          {"a displacement in no row", {{0, "E8 00 00 5E 56 83 EE 10 E8 20 00"}},
           "Type_FamC.0020"},
          {"LEA SI,[BP+d8] and the last offset",
           {{0, "E8 00 00 5E 8D 76 10"}, {16, "E8 BB 74"}}, "BW"},
          {"one offset further", {{0, "E8 00 00 5E 8D 76 10"}, {17, "E8 BB 74"}}, ""},
          {"the word after LEA as the immediate", {{0, "E8 00 00 5E 8D 76 09 00 90 E8 02 00"}},
           "Jerkin"},
          {"no second instruction of the kind", {{0, "E8 00 00 5E 90 90 90 90 E8 16 01"}}, ""},
      },
      DetectKitVirus);
}

TEST(KitVirus, LoopComesFirst) {
  Sample sample;
  // A delta block at 14 would name CV4.A on its own, but the loop's name is returned first.
  PlacedSample({{0, kLongLoop}, {14, "E8 00 00 5D 81 ED 03 01 00 01"}}).Load(sample);
  EXPECT_EQ(DetectKitVirus(SamplePtr(sample, 0), false).view(), "PS-MPC (601)");
  // The CALL's E8 ends the loop that names nothing.
  PlacedSample({{0, "BE 00 01 B9 10 00 80 34 55 00 04 02 48 E2"},
                {14, "E8 00 00 5D 81 ED 03 01 00 01"}}).Load(sample);
  // The loop key is 0x1224, the row that names nothing, so PsMpcLoop returns empty and KitVirus
  // finds E8 00 00 at 14, the last offset it scans.
  EXPECT_EQ(DetectKitVirus(SamplePtr(sample, 0), false).view(), "CV4.A");
}

TEST(KitVirus, BytesPastTheSampleReadAsZero) {
  // A delta block at the very end: its next instruction lies outside.
  Sample sample;
  PlacedSample({{4993, "E8 00 00 5D 81 ED 03 01"}}).Load(sample);
  // KeyB reads as 0000, which is in no delta row and below E800, so only the heuristics name it;
  // KeyD 8C1D matches Delta's block.
  EXPECT_EQ(DetectKitVirus(SamplePtr(sample, 4993), true).view(), "Type_FamVCLA.0000/8C1D");
}

// ProgramVerdict runs the built program under a 20-second timeout and takes the verdict for the
// file's path from its log.
TEST(KitVirus, BuiltProgramNamesCraftedFiles) {
  testing::TempDir dir;
  // JMP near 0: the entry is the byte after it.
  std::string ssr =
      testing::PlacedSample({{0, "E9 00 00 E8 00 00 5E 81 EE 03 01 1E 06"}}, 64).str();
  // The JMP with displacement 0 puts the entry at byte 3, giving the same bytes as the "another
  // KeyD of the same row" case.
  EXPECT_EQ(testing::ProgramVerdict(dir, "ssr.com", ssr, false), "SSR");
  EXPECT_EQ(testing::ProgramVerdict(dir, "ssr.com", ssr, true), "SSR");

  std::string fam =
      testing::PlacedSample({{0, "E9 00 00 E8 00 00 5D 81 ED 03 01 12 34"}}, 64).str();
  // KeyB 1234 is in no row and below E800, so only -heur gives the fallback name with both keys.
  EXPECT_EQ(testing::ProgramVerdict(dir, "fam.com", fam, false), "");
  EXPECT_EQ(testing::ProgramVerdict(dir, "fam.com", fam, true), "Type_FamVCLA.1234/8C1D");

  std::string loop = testing::PlacedSample({{0, kLongLoop}}, 64).str();
  EXPECT_EQ(testing::ProgramVerdict(dir, "loop.com", loop, false), "PS-MPC (601)");
  // The exact name stays under -heur.
  EXPECT_EQ(testing::ProgramVerdict(dir, "loop.com", loop, true), "PS-MPC (601)");
}

}  // namespace
}  // namespace varnox
