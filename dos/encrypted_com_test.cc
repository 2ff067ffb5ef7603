// Tests of the encrypted-COM detector on crafted decryption loops, and of the
// built program naming crafted COM files.
#include "dos/encrypted_com.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crafted_sample.h"
#include "dos/encrypted_com_tables.h"
#include "dos/sample.h"
#include "testing/scan_test_support.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

using testing::CraftedSample;
using testing::ParseHex;
using testing::Put;

// n bytes of ADC (11), which no rule of the detector looks for.
std::string Pad(int n) { return std::string(2 * n, '1'); }

// The detector's offsets count from the entry byte, which it never sees:
// code below is placed from offset 1 on, behind an entry byte of at0.
std::string Detect(const std::string& code_from_1, bool heuristics, std::uint8_t at0 = 0xCC) {
  Sample sample;
  CraftedSample s;
  s.Put(0, {at0}).Hex(1, code_from_1).Load(sample);
  return DetectEncryptedCom(SamplePtr(sample, 1), heuristics).str();
}

struct Case {
  const char* what;
  std::string code;   // hex, from offset 1
  const char* plain;  // verdict without heuristics
  const char* heur;   // verdict with them
};

void ExpectVerdicts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.code, false), c.plain) << c.what;
    EXPECT_EQ(Detect(c.code, true), c.heur) << c.what;
  }
}

TEST(EncryptedCom, FindsTheLoop) {
  ExpectVerdicts({
      {"no loop instruction", "B91000 BE0001 803455 46", "", ""},
      {"the loop would start at offset 0", "813455AA 4646 49 75F6", "", ""},
      {"the loop starts at offset 1", "813455AA 4646 49 75F7", "Type_Crypt1.B147",
       "Type_Crypt1.B147"},
      // After a MOV the pass goes on at the immediate's high byte, so
      // MOV DX,7500 followed by F5 reads as JNZ back to the 81.
      {"a MOV immediate whose high byte is 75 closes the loop", "B91000 813455AA 4646 49 BA0075 F5",
       "Type_Crypt1.A845", "Type_Crypt1.A845"},
      {"a loop opcode at offset 82 is found", Pad(74) + "813455AA 4646 49 75F7", "Type_Crypt1.B147",
       "Type_Crypt1.B147"},
      {"a loop opcode at offset 83 is not", Pad(75) + "813455AA 4646 49 75F7", "", ""},
  });
}

TEST(EncryptedCom, CountedLoop) {
  ExpectVerdicts({
      {"a byte XOR body names nothing", "B91000 BE0001 803455 46 E2FA", "", ""},
      {"a word XOR body without a row", "B91000 BE0001 813455AA 46 E2F9", "Type_PSMPC2.5070",
       "Type_PSMPC2.5070"},
      {"key 18617", "0E B9107B BE0001 810455AA 46 E2F9", "Cascade", "Cascade"},
      {"key 19850 takes its letter", "50 B9101E BE0001 813455AA 47 E2F9", "PS-MPC.Bastard.A",
       "PS-MPC.Bastard.A"},
      {"key 20176", "0E B91080 BE0001 813455AA 47 E2F9", "[CryptCOM]", "[CryptCOM]"},
      {"key 17365", "0E B91082 BE0001 310455AA 46 E2F9", "Monster", "Monster"},
      {"key 17366 lies between two rows", "50 B91071 BE0001 310455AA 47 E2F9", "Type_PSMPC2.43D6",
       "Type_PSMPC2.43D6"},
      {"key 17367 lies between two rows", "0E B91084 BE0001 310455AA 44 E2F9", "Type_PSMPC2.43D7",
       "Type_PSMPC2.43D7"},
      {"key 17368", "0E B91082 BE0001 310455AA 47 E2F9", "Monster", "Monster"},
      {"fillers before the body are stepped over", "B91000 BE0001 90F8 813455AA 46 E2F7",
       "Type_PSMPC2.5066", "Type_PSMPC2.5066"},
      {"LOOP followed by NOP", "B91000 BE0001 813455AA 4646 11111111 E2F4 90", "Offspring",
       "Offspring"},
      {"LOOP NOP at the last byte of the window",
       "B91000 BE0001 813455AA 4646 11111111 E2F4" + Pad(18) + "E2F490", "Offspring", "Offspring"},
      {"LOOP NOP one byte past the window",
       "B91000 BE0001 813455AA 4646 11111111 E2F4" + Pad(19) + "E2F490", "Type_PSMPC2.4FB8",
       "Type_PSMPC2.4FB8"},
  });
}

TEST(EncryptedCom, CountedLoopNeedsCxAndAShortLoop) {
  ExpectVerdicts({
      {"a loop ending at offset 39", "B91000 BE0001" + Pad(26) + "813455AA 46 E2F9",
       "Type_PSMPC2.5070", "Type_PSMPC2.5070"},
      {"a loop ending at offset 40", "B91000 BE0001" + Pad(27) + "813455AA 46 E2F9", "", ""},
      {"a LOOP back 31 bytes", "B91000 BE0001 813455AA" + Pad(24) + "46 E2E1", "Type_PSMPC2.4FF8",
       "Type_PSMPC2.4FF8"},
      {"a LOOP back 32 bytes", "B91000 BE0001 813455AA" + Pad(25) + "46 E2E0", "", ""},
      {"SP loaded", "B91000 BC0001 813455AA 46 E2F9", "", ""},
      {"CX loaded with 0", "B90000 BE0001 813455AA 46 E2F9", "", ""},
      {"one MOV only", "B91000 909090 813455AA 46 E2F9", "", ""},
  });
}

TEST(EncryptedCom, V2PxOnlyWithHeuristics) {
  ExpectVerdicts({
      {"a filler before a word XOR", "B91000 BE0001 90 3104 46 E2FA", "Type_PSMPC2.4575", "V2Px"},
      {"a filler that leaves too short a body", "B91000 BE0001 90 3104 E2FB", "Type_PSMPC2.44B4",
       "Type_PSMPC2.44B4"},
      // The XOR [mem],AX/CX count reads "below 10" as the hexadecimal 10.
      {"a cleared key register and two XORs", "B91000 BE0001 33D2 3104 46 310C E2F7", "", "V2Px"},
      {"a cleared key register and one XOR", "B91000 BE0001 33D2 3104 46 4646 E2F7", "",
       "Type_V2Px"},
  });
}

TEST(EncryptedCom, WordDecryptor) {
  ExpectVerdicts({
      {"two INC after the XOR, key in no row", "B91000 BE0001 813455AA 4646 49 75F7",
       "Type_Crypt1.B147", "Type_Crypt1.B147"},
      {"two INC after the XOR, key 63812", "B91000 BE0001 813455AA 4646 6D640F01 75F4", "BW", "BW"},
      {"two INC after the XOR, key 45638", "B91000 BE0001 813455AA 4646 0A0A 75F6", "Tiger",
       "Tiger"},
      {"a CS: prefix is stepped over (key 45382)", "B91000 BE0001 2E 813455AA 4646 49 75F6",
       "PS-MPC", "PS-MPC"},
      {"a pointer step, key in no row", "B91000 BE0001 813455AA 83C602 49 75F6",
       "Type_Crypt2.B9DA", "Type_Crypt2.B9DA"},
      {"a pointer step, key 47390",
       "B91000 BE0001 83C602 8134 9FDB0BCB5362339A1B19A8870819D9A18502 75EA", "XRay", "XRay"},
      {"a pointer step, low bits 2521", "B91000 BE0001 83C602 8134 AF5A9B14ABB001 75F5", "ARCV",
       "ARCV"},
      {"a pointer step, low bits 472", "B91000 BE0001 83C602 8134 208AAC2307392705 75F4",
       "PS-MPC.Hooters", "PS-MPC.Hooters"},
      {"CMPSB before the loop, key in no row", "B91000 BE0001 813455AA 46 A6 75F8",
       "Type_Crypt4.19EA", "Type_Crypt4.19EA"},
      {"CMPSB before the loop, key 3449", "B91000 BE0001 8134 3E3A72578611030FFDD0FF6B A6 75EF",
       "HtTM.Bastard", "HtTM.Bastard"},
      {"CMPSB before the loop, key 3769", "B91000 BE0001 8134 F389A9E19A7E650278206401 A6 75EF",
       "HtTM.Bastard", "HtTM.Bastard"},
      {"CMPSW two before the loop, key in no row", "B91000 BE0001 813455AA 46 A7 11 75F7",
       "Type_Crypt5.323D", "Type_Crypt5.323D"},
      {"CMPSW two before the loop, key 6910", "B91000 BE0001 8134 0C341B96F4338E867BFA A7 5B 75F0",
       "HtTM.Bastard", "HtTM.Bastard"},
  });
}

// ROL AX,1 before the loop marks a word decryptor; the bytes in each loop are
// chosen so that the two hashes of its last 16 bytes give the named pair.
TEST(EncryptedCom, TwoHashes) {
  const std::string setup = "BE0001 B91000 D1C0 ";
  ExpectVerdicts({
      {"both hashes of a row", setup + "2904" + Pad(10) + "7091066ED379A8037C54E6221402 75E4",
       "Polifemo", "Polifemo"},
      {"a row for any second hash", setup + "2904 11252F27FAF1029C0296ABA29F2304 75ED", "BW", "BW"},
      {"a row on the low 12 bits of the second hash",
       setup + "2904 1111 B3D705FDAF9CFF63AB8D771BB71A 75EC", "Trance", "Trance"},
      {"the low 12 bits of the second hash miss",
       setup + "2904 1111 7258A1E92518C606627E8DD6FFCA 75EC", "", "Type_Crypt3a.B920-7ADE"},
      {"first hash 52266 with a known second",
       setup + "2904" + Pad(8) + "C8A29BD7217223047B130198F407 75E6", "Wrzod", "Wrzod"},
      {"first hash 52266 with another second",
       setup + "2904" + Pad(8) + "F3F62D7769D518018D72C90DE103 75E6", "Type_Crypt3b.72F1",
       "Type_Crypt3b.72F1"},
      // A LODSW body's name, or its heuristic family, replaces the pair's.
      {"LODSW after a first hash 52266",
       setup + "AD04" + Pad(8) + "C96EA224F369640129F36E8D5103 75E6", "Type_Crypt3b.10E1",
       "Type_FamWL.04E6"},
      {"LODSW with a row after a first hash 52266",
       "BE0001 B91000 BF1F30 D1C0 AD04" + Pad(8) + "6016EDE326D9B4019ADDABC61D03 75E6", "Hellfire",
       "Hellfire"},
  });
}

TEST(EncryptedCom, LoopBodies) {
  ExpectVerdicts({
      {"byte XOR and INC, key in no row", "BE0001 B91000 3034 1111 46 1111 75F7",
       "Type_Crypt6.2AB5", "Type_Crypt6.2AB5"},
      {"byte XOR and INC, key 21289", "BE0001 B91000 3074 1111 40 68277CCD0D130409 75F1",
       "[TPC-Scramble]", "[TPC-Scramble]"},
      {"byte XOR and INC, key 22055", "BE0001 B91000 3074 1111 40 A41973B30F9C3B0A040C 75EF", "Ash",
       "Ash"},
      {"byte XOR and INC, key 63014", "BE0001 B91000 3074 1111 40 1789851252 18AA86100E0C 75EE",
       "Penthouse", "Penthouse"},
      {"XOR EAX at the last byte of the window", "BE0001 B91000 66" + Pad(13) + "6635 75EE",
       "Argyle", "Argyle"},
      {"XOR EAX one byte past the window", "BE0001 B91000 66" + Pad(14) + "6635 75ED", "",
       "Type_Argyle.2440"},
      {"32-bit body, key 14574 (reaching past the loop)", "BE0001 B91000 668134 27CAC5 75F8 E5E702",
       "Slowly", "Slowly"},
      {"NOP body with CX 1 and DX 128", "B90100 BA8000 90" + Pad(23) + "75E6", "WWT.Sabrina",
       "WWT.Sabrina"},
      {"NOP body with DX 129", "B90100 BA8100 90" + Pad(23) + "75E6", "", ""},
      {"byte XOR after a word store, CX 4097", "B90110 C70604000100 803455 464646 75F8",
       "Lawine.Gravenreuth", "Lawine.Gravenreuth"},
      {"byte XOR after a word store, CX 2048", "B90008 C70604000100 803455 464646 75F8", "", ""},
      {"LODSW, key 250", "AD 33C3 AB 75FA", "FMake", "FMake"},
      {"LODSW, key in no row", "AD 33C3 AB" + Pad(10) + "75F0", "", "Type_FamWL.00F0"},
      {"SUB byte, key 4379", "BF2B10 2805 47" + Pad(11) + "75F0", "Dune", "Dune"},
      {"SUB byte, key in no row", "BF2C10 2805 47" + Pad(11) + "75F0", "", "Type_FamY.111C"},
      {"CS: XOR word at offset 13", "B91000 BE0001 BF0007 1111 2E 3105 4747 75F9", "SPE:Alive",
       "SPE:Alive"},
      {"CS: XOR word at offset 14", "B91000 BE0001 BF0007 111111 2E 3105 4747 75F9", "", ""},
      {"CLI PUSH ES PUSH DS, CALL POP SI, byte XOR", "FA061E E800005E 3017 46 1111 75F9", "Pojer",
       "Pojer"},
      {"CLI PUSH ES PUSH DS, CALL POP DI", "FA061E E800005F 3017 46 1111 75F9", "", ""},
  });
}

TEST(EncryptedCom, NeverSeesTheEntryByte) {
  // The loop ends at offset 9, so the second hash covers offsets -6 to 1:
  // everything up to offset 0 counts as zero, whatever the entry byte is.
  const std::string code = "D1C0 11 2904 1111 75FA";
  for (std::uint8_t at0 : {0x00, 0xFF, 0xCC}) {
    EXPECT_EQ(Detect(code, true, at0), "Type_Crypt3a.C01E-00D1") << int{at0};
    EXPECT_EQ(Detect(code, false, at0), "") << int{at0};
  }
}

TEST(EncryptedComTables, PairRowsMatchTheirWay) {
  using encom::FindPair;
  ASSERT_NE(FindPair(472, 54515), nullptr);
  EXPECT_STREQ(FindPair(472, 54515)->name, "Polifemo");
  EXPECT_EQ(FindPair(472, 54516), nullptr);
  EXPECT_STREQ(FindPair(12256, 0)->name, "WeizenBier");
  EXPECT_STREQ(FindPair(12768, 0xFFFF)->name, "WeizenBier");
  EXPECT_STREQ(FindPair(47392, 0xFADF)->name, "Trance");
  EXPECT_EQ(FindPair(47392, 0x0ADE), nullptr);
  EXPECT_STREQ(FindPair(40288, 41959)->name, "Lesson_I");
  EXPECT_STREQ(FindPair(40288, 37863)->name, "Lesson_I.Paradise");
  EXPECT_STREQ(FindPair(50965, 13272)->name, "Annihilator.Spawn.B");
  EXPECT_STREQ(FindPair(62850, 33012)->name, "SillyC");
  EXPECT_EQ(FindPair(52266, 0), nullptr);
}

// The built program on crafted COM files, with and without -heur.
class EncryptedComScan : public ::testing::Test {
 protected:
  // The verdict the log shows for a file of these bytes ("" when none).
  std::string Scan(const std::string& bytes, bool heuristics) {
    return testing::ProgramVerdict(dir_, "sample.com", bytes, heuristics);
  }
  // A COM file whose entry code starts with a NOP and then the given code,
  // padded with zeros to 64 bytes.
  static std::string ComFile(const std::string& code_from_1) {
    std::string bytes = "\x90" + ParseHex(code_from_1);
    bytes.resize(64, '\0');
    return bytes;
  }
  testing::TempDir dir_;
};

TEST_F(EncryptedComScan, NamesTheLoopWithAndWithoutHeuristics) {
  std::string crypt1 = ComFile("B91000 BE2001 813455AA 4646 49 75F7 C3");
  EXPECT_EQ(Scan(crypt1, false), "Type_Crypt1.B147");
  EXPECT_EQ(Scan(crypt1, true), "Type_Crypt1.B147");

  std::string v2px = ComFile("B91000 BE0001 90 3104 46 E2FA C3");
  EXPECT_EQ(Scan(v2px, false), "Type_PSMPC2.4575");
  // A name given without heuristics stays when they are on.
  EXPECT_EQ(Scan(v2px, true), "Type_PSMPC2.4575");

  std::string lodsw = ComFile("AD 33C3 AB" + Pad(10) + "75F0 C3");
  EXPECT_EQ(Scan(lodsw, false), "");
  EXPECT_EQ(Scan(lodsw, true), "Type_FamWL.00F0");
}

TEST_F(EncryptedComScan, EntryReachedByAJump) {
  // JMP near to offset 16, where the decryptor's entry byte lies.
  std::string bytes = ParseHex("E90D00");
  bytes.resize(16, '\0');
  bytes += "\x90" + ParseHex("0E B9107B BE0001 810455AA 46 E2F9 C3");
  bytes.resize(64, '\0');
  EXPECT_EQ(Scan(bytes, false), "Cascade");
  EXPECT_EQ(Scan(bytes, true), "Cascade");
}

// The scan to the loop reads a window inside the sample without checking
// each byte; the same bytes so near the end that the window runs past it are
// read byte by byte with zeros beyond. Both reads must give the same verdict.
TEST(EncryptedComWindow, AtTheSampleEndReadsAsTheSameBytesAtTheStart) {
  static constexpr std::uint8_t kAlphabet[] = {0xB8, 0xB9, 0xBC, 0x83, 0xC6, 0x31, 0x04, 0xD1,
                                               0xC0, 0x75, 0xE2, 0xEB, 0xF0, 0xE6, 0x81, 0x2E,
                                               0x30, 0x46, 0x90, 0xAD, 0x00, 0x01};
  std::mt19937 rng(2424);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int named = 0;
  Sample sample;
  for (int round = 0; round < 3000; ++round) {
    const int visible = 10 + pick(75);  // offsets 0 ... visible - 1 hold bytes
    std::uint8_t bytes[90] = {};
    for (int i = 0; i < visible; ++i) bytes[i] = kAlphabet[pick(std::size(kAlphabet))];
    const bool heuristics = pick(2) == 0;
    const std::span<const std::uint8_t> code(bytes, static_cast<std::size_t>(visible));
    sample.Clear();
    Put(sample, 0, code);
    const Str255 at_start = DetectEncryptedCom(SamplePtr(sample, 1), heuristics);
    sample.Clear();
    const std::int64_t end = kSampleSize - visible;
    Put(sample, end, code);
    ASSERT_EQ(DetectEncryptedCom(SamplePtr(sample, end + 1), heuristics), at_start) << "round " << round;
    named += !at_start.empty();
  }
  EXPECT_GT(named, 0);  // the loop code is frequent enough to be named at times
}

}  // namespace
}  // namespace varnox
