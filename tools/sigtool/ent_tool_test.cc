// The entry-code parts of the signature tool on real files: build and dump,
// `key ent` on crafted COM and MZ programs, and the import's family and
// refusal rules on crafted families.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sigfiles/ent_signatures.h"
#include "sigfiles/sig_test_support.h"
#include "tools/sigtool/commands.h"
#include "tools/sigtool/ent_build.h"
#include "tools/sigtool/ent_import.h"

namespace varnox::sigtool {
namespace {

using testing_support::ReadAll;

class EntToolTest : public testing_support::SigDirTest {
 protected:
  // Both streams are cleared first, so each call's output can be checked on its own.
  int Tool(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunSigTool(args, out_, err_);
  }
  std::ostringstream out_, err_;
};

// 32 bytes seed, seed+1, ... as a HEX field, with wildcards at the positions.
std::string Hex(int seed, std::initializer_list<int> wild = {}) {
  // Byte i is seed + 7*i, cut to 8 bits. For example, seed 1 gives 01 08 0F .... Each listed
  // position is zeroed in both byte and mask.
  EntPattern p;
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    p.bytes[i] = static_cast<std::uint8_t>(seed + static_cast<int>(i) * 7);
    p.mask[i] = 0xFF;
  }
  for (int i : wild) p.bytes[i] = p.mask[i] = 0;
  return EntHex(p);
}

TEST_F(EntToolTest, BuildAndDumpRoundTripByteForByte) {
  // The third record replaces characters 12–13 of the hex text with "ab". Each byte takes two hex
  // digits and a space, so this is byte 4, which the later check expects as 0xAB.
  const std::string source = "# entry-code records\n\n" + std::string("Test.A\t") + Hex(1) +
                             "\n# between\nTest.B\t" + Hex(9, {0, 5, 31}) + "\n" +
                             "Virus.Creation.Lab\t" + Hex(3).substr(0, 12) + "ab" +
                             Hex(3).substr(14) + "\n";
  std::string txt = Write("ent.txt", source);
  ASSERT_EQ(Tool({"build", txt, Path("virscan.ent")}), 0) << err_.str();
  std::string built = ReadAll(Path("virscan.ent"));
  // The built file must begin with the entry-code header line followed by the version line.
  EXPECT_EQ(built.rfind(std::string(kEntHeader) + "\n" + std::string(kSigVersion) + "\n", 0), 0u);
  ASSERT_EQ(Tool({"dump", Path("virscan.ent")}), 0) << err_.str();
  EXPECT_EQ(out_.str(), source);
  // The program reads the built file: three records, the wildcards kept.
  EntLoadResult loaded = ParseEntSignatures(built);
  ASSERT_EQ(loaded.status, EntLoadStatus::kOk);
  ASSERT_EQ(loaded.records.size(), 3u);
  EXPECT_EQ(loaded.records[1].name, "Test.B");
  // Three wildcards at positions 0, 5 and 31 leave 29 fixed bytes.
  EXPECT_EQ(loaded.records[1].pattern.FixedCount(), 29u);
  EXPECT_EQ(loaded.records[2].pattern.bytes[4], 0xAB);
  // --type=ent for names that tell nothing.
  Write("records", source);
  // "--type=ent" selects the entry-code format when the input's name does not.
  ASSERT_EQ(Tool({"build", "--type=ent", Path("records"), Path("out")}), 0) << err_.str();
  EXPECT_EQ(ReadAll(Path("out")), built);
}

TEST_F(EntToolTest, BuildRefusesWhatTheEngineCannotUse) {
  // Each case must fail with exit code 1, and its error must contain the expected text.
  struct Case {
    const char* what;
    std::string source;
    const char* message;
  } cases[] = {
      {"15 fixed bytes",
       "X\t" + Hex(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + "\n",
       "only 15 fixed bytes"},
      {"31 bytes", "X\t" + Hex(1).substr(3) + "\n", "32 fields"},
      {"no TAB", "X " + Hex(1) + "\n", "one TAB"},
      {"no name", "\t" + Hex(1) + "\n", "the name is empty"},
      {"a CR", "X\t" + Hex(1) + "\r\n", "a CR"},
      {"no final line end", "X\t" + Hex(1), "no line end"},
      {"a control byte in the name", "A\x05" "B\t" + Hex(1) + "\n", "line 1"},
  };
  for (const Case& c : cases) {
    Write("ent.txt", c.source);
    EXPECT_EQ(Tool({"build", Path("ent.txt"), Path("virscan.ent")}), 1) << c.what;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << c.what << ": " << err_.str();
  }
}

// A COM program whose JMP near leads to code at 0x40, and an MZ program whose
// CS:IP does.
std::string ComWithJump(std::size_t size, std::uint8_t fill) {
  // Every byte before 0x40 is fill. From 0x40 on, byte i is i*5+1, so the entry bytes differ from
  // the fill.
  std::string b(size, static_cast<char>(fill));
  b[0] = '\xE9';
  b[1] = 0x3D;  // 0x3D + 3 = 0x40
  b[2] = 0x00;
  for (std::size_t i = 0x40; i < size; ++i) b[i] = static_cast<char>(i * 5 + 1);
  return b;
}

std::string MzWithEntry() {
  // The bytes between the header and the entry at 0x210 stay zero.
  std::string b(0x300, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // 0x20 paragraphs of 16 bytes make 0x200, and CS 0 with IP 0x10 puts the entry at 0x210.
  b[8] = 0x20;   // 0x20 header paragraphs: the image starts at 0x200
  b[20] = 0x10;  // IP
  b[22] = 0x00;  // CS
  for (std::size_t i = 0x210; i < b.size(); ++i) b[i] = static_cast<char>(i * 3 + 7);
  return b;
}

TEST_F(EntToolTest, KeyPrintsTheRecordLineOfTheEntryBytes) {
  std::string com = ComWithJump(0x40 + 40, 0x90);
  std::string mz = MzWithEntry();
  auto hex_at = [](const std::string& bytes, std::size_t at, std::size_t n) {
    EntPattern p;
    for (std::size_t i = 0; i < n; ++i) {
      p.bytes[i] = static_cast<std::uint8_t>(bytes[at + i]);
      p.mask[i] = 0xFF;
    }
    return EntHex(p);
  };
  // "--name" sets the record name. The MZ call below has none and gets "Name.Here".
  ASSERT_EQ(Tool({"key", "ent", Write("a.com", com), "--name=Crafted.Com"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Crafted.Com\t" + hex_at(com, 0x40, 32) + "\n");
  ASSERT_EQ(Tool({"key", "ent", Write("b.exe", mz)}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Name.Here\t" + hex_at(mz, 0x210, 32) + "\n");
  // Past the file's end the bytes are wildcards: 20 bytes at the entry.
  ASSERT_EQ(Tool({"key", "ent", Write("short.com", ComWithJump(0x40 + 20, 0x90))}), 0);
  std::string tail;
  for (int i = 0; i < 12; ++i) tail += " ??";
  EXPECT_TRUE(out_.str().ends_with(hex_at(com, 0x53, 1).substr(0, 2) + tail + "\n")) << out_.str();
  // Fewer than 16 bytes at the entry give no record.
  EXPECT_EQ(Tool({"key", "ent", Write("tiny.com", ComWithJump(0x40 + 10, 0x90))}), 1);
  EXPECT_NE(err_.str().find("only 10 bytes"), std::string::npos) << err_.str();
  // An entry past the end gets the note, never the engine.
  std::string past = com;
  // The jump becomes E9 3D 10, so the entry is at 0x1040, far past a file of 0x68 bytes.
  past[2] = 0x10;
  EXPECT_EQ(Tool({"key", "ent", Write("past.com", past)}), 1);
  EXPECT_NE(err_.str().find("past the end"), std::string::npos) << err_.str();
  // Exit code 2 is expected for an unknown option, and for `key trj` given --name.
  EXPECT_EQ(Tool({"key", "ent", Path("a.com"), "--bogus=1"}), 2);
  EXPECT_EQ(Tool({"key", "trj", Path("a.com"), "--name=X"}), 2);
}

TEST(EntFamily, FromTheSourceHeaderElseTheFileName) {
  struct Case {
    const char* source;
    const char* family;
  } cases[] = {
      {"; The Jerusalem virus, as found\n", "Jerusalem"},
      {"; Created with Nowhere Man's Virus Creation Laboratory v1.00\n",
       "Nowhere_Mans_Virus_Creation_Laboratory"},
      {"\ttitle\tV-345 - a mutation of the V-845 virus\n", "V-845"},
      {"; This virus is a simple one\n; the Tiny virus\n", "Tiny"},
      {"; a boot virus\n", ""},
      {"mov ax, 1 ; Zeppelin virus in code, not the header\n", ""},
      {"; generic virus writer stuff\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EntFamilyFromSource(c.source), c.family) << c.source;
  std::string late(40, '\n');
  EXPECT_EQ(EntFamilyFromSource(late + "; the Late virus\n"), "");
  EXPECT_EQ(EntFamilyFromFile("Virus.MSDOS.Unknown.jerus.com"), "jerus");
  struct File {
    const char* file;
    const char* family;
  } files[] = {
      {"sub/Virus.MSDOS.Unknown.100%-1.EXE", "100%-1"},  // too few letters before the mark
      {"Virus.MSDOS.Unknown.bjec-3.com", "bjec"},
      {"Virus.MSDOS.Unknown.cannab2.com", "cannab"},
      {"Virus.MSDOS.Unknown.tiny-154.com", "tiny"},
      {"Virus.MSDOS.Unknown.viol-b.com", "viol"},
      {"Virus.MSDOS.Unknown.gc1575a.com", "gc1575a"},
      {"Virus.MSDOS.Unknown.violb.com", "violb"},
  };
  for (const File& f : files) EXPECT_EQ(EntFamilyFromFile(f.file), f.family) << f.file;
}

EntSample Crafted(const std::string& family, std::vector<std::uint8_t> bytes, std::size_t n = 32) {
  // The file name is the family followed by the first byte, and delivered is n, so a short entry
  // can be crafted.
  EntSample s;
  s.file = family + std::to_string(bytes[0]) + ".com";
  s.family = family;
  s.readable = true;
  bytes.resize(32);
  std::copy(bytes.begin(), bytes.end(), s.entry.bytes);
  s.entry.delivered = n;
  return s;
}

std::vector<std::uint8_t> Code(int seed) {
  std::vector<std::uint8_t> b(32);
  // Different seeds give entries that differ in most positions, so they rarely merge.
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(seed * 13 + i * 11 + (i * i) % 7);
  return b;
}

TEST(EntImport, FamilyPatternWildcardsOnlyWhereItsSamplesDiffer) {
  std::vector<std::uint8_t> a = Code(1), b = Code(1);
  // Two differing positions leave 30 fixed bytes in the merged pattern.
  b[5] ^= 0xFF;
  b[20] ^= 0x0F;
  EntMade made = MakeEntRecords({Crafted("Fam", a), Crafted("Fam", b)}, {}, {});
  ASSERT_EQ(made.records.size(), 1u) << made.refusals.size();
  const EntPattern& p = made.records[0].pattern;
  EXPECT_EQ(p.FixedCount(), 30u);
  EXPECT_EQ(p.mask[5], 0);
  EXPECT_EQ(p.mask[20], 0);
  EXPECT_EQ(made.members[0], (std::vector<std::size_t>{0, 1}));
  // One sample: no wildcards; a second sample too different gets its own.
  made = MakeEntRecords({Crafted("One", a), Crafted("One", Code(7))}, {}, {});
  ASSERT_EQ(made.records.size(), 2u);
  EXPECT_EQ(made.records[0].pattern.FixedCount(), 32u);
  // Samples outside `use` give nothing.
  made = MakeEntRecords({Crafted("Fam", a), Crafted("Fam", Code(3))}, {false, true}, {});
  ASSERT_EQ(made.records.size(), 1u);
  EXPECT_EQ(made.records[0].pattern.bytes[0], Code(3)[0]);
}

TEST(EntImport, RefusalsEachWithItsReason) {
  std::vector<std::uint8_t> code = Code(2);
  EntryBytes clean_entry;
  const std::vector<std::uint8_t> clean_code = Code(5);
  std::copy(clean_code.begin(), clean_code.end(), clean_entry.bytes);
  clean_entry.delivered = 32;
  std::vector<std::uint8_t> jump(32, 0x00);
  jump[0] = 0xE9;
  jump[1] = 0x12;
  jump[2] = 0x34;
  struct Case {
    const char* what;
    std::vector<EntSample> samples;
    const char* reason;
  } cases[] = {
      {"a key two families share", {Crafted("A", code), Crafted("B", code)}, "of the family B"},
      {"a key matching a clean file", {Crafted("C", Code(5))}, "the clean file /clean/x.exe"},
      {"too few bytes at the entry", {Crafted("D", code, 15)}, "only 15 bytes"},
      {"all padding", {Crafted("E", std::vector<std::uint8_t>(32, 0x90))}, "padding, not code"},
      {"a bare jump", {Crafted("F", jump)}, "a bare jump or call"},
      {"NOPs around a short stub",
       {Crafted("H", {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xEB,
                      0x18, 0x30, 0x25, 0xCD, 0x20, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                      0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90})},
       "padding, not code"},
  };
  for (const Case& c : cases) {
    // The clean entry is Code(5), so family C's pattern matches it exactly.
    EntMade made = MakeEntRecords(c.samples, {}, {{"/clean/x.exe", clean_entry}});
    EXPECT_TRUE(made.records.empty()) << c.what;
    ASSERT_FALSE(made.refusals.empty()) << c.what;
    EXPECT_NE(made.refusals[0].find(c.reason), std::string::npos) << c.what << ": "
                                                                  << made.refusals[0];
  }
  // Two families whose samples merge to fewer than 16 fixed bytes stay
  // apart; within one family they become two records.
  std::vector<std::uint8_t> half = code;
  // XOR with 0x55 changes each of the first 20 bytes, so the merge keeps only 12 fixed bytes,
  // fewer than 16, and the second sample starts its own record.
  for (int i = 0; i < 20; ++i) half[i] ^= 0x55;
  EntMade made = MakeEntRecords({Crafted("G", code), Crafted("G", half)}, {}, {});
  EXPECT_EQ(made.records.size(), 2u);
}

TEST(EntImport, ProvenanceRowsSortedWithTheOtherEnginesRows) {
  // The script import sorts every row, its own and the kept ones; the DOS
  // import must leave the same order, or the two imports rewrite each other.
  const std::string header = "name\ttype\tsha256\tpath\n";
  const std::string existing = header +
                               "Zeta\tent\t11\tMSDOS/old.asm\n"
                               "BAT.Beta\tirc\t22\tBat/b\n"
                               "VBS.Alpha\twsm\t33\tVbs/a\n"
                               "\n";
  // The old "Zeta" ent row and the empty line go, the duplicate "Acid" row appears once, and the
  // kept rows sort in among the new ones.
  const std::string merged =
      MergeEntProvenance(existing, {"Tiny\tent\t44\tMSDOS/t.asm", "Acid\tent\t55\tMSDOS/a.asm",
                                    "Acid\tent\t55\tMSDOS/a.asm"});
  EXPECT_EQ(merged, header +
                        "Acid\tent\t55\tMSDOS/a.asm\n"
                        "BAT.Beta\tirc\t22\tBat/b\n"
                        "Tiny\tent\t44\tMSDOS/t.asm\n"
                        "VBS.Alpha\twsm\t33\tVbs/a\n");
  // Run again on its own output with the same rows: nothing changes.
  EXPECT_EQ(
      MergeEntProvenance(merged, {"Tiny\tent\t44\tMSDOS/t.asm", "Acid\tent\t55\tMSDOS/a.asm"}),
      merged);
  // With no existing text and no rows, only the default header remains.
  EXPECT_EQ(MergeEntProvenance("", {}), header);
}

}  // namespace
}  // namespace varnox::sigtool
