// The trojan engines: the built-in table and the signature file.
#include "trojan/trojan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bytes/byte_file.h"
#include "testing/scan_test_support.h"
#include "sigfiles/sig_test_support.h"
#include "sigfiles/fingerprint.h"
#include "trojan/table/builtin_table.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox {
namespace {

using testing_support::EncodedName;

constexpr std::uint32_t kTrojanCrc = 0xDEBB20E3u;

// A file of `size` bytes whose first 32 bytes give `fingerprint` (byte i
// carries bit 31 - i) and whose checksum is `checksum`: the last four bytes
// are chosen by running the CRC backwards from the wanted end state.
std::string ForgeFile(std::int64_t size, std::uint32_t fingerprint, std::uint32_t checksum) {
  std::string data(static_cast<std::size_t>(size), '\0');
  for (int i = 0; i < 32; ++i) data[i] = static_cast<char>((fingerprint >> (31 - i)) & 1);
  Crc32 crc(kTrojanCrc);
  const std::uint32_t* table = crc.ChecksumTable();
  std::uint32_t reg = 0xFFFFFFFFu;
  for (std::size_t i = 0; i + 4 < data.size(); ++i)
    reg = (reg >> 8) ^ table[(reg ^ static_cast<std::uint8_t>(data[i])) & 0xFF];
  // Four bytes x taken in from state r end where four zero bytes taken in
  // from r ^ x end; undo those four steps (the table's top bytes differ).
  std::uint32_t want = checksum ^ 0xFFFFFFFFu;
  for (int step = 0; step < 4; ++step) {
    int index = 0;
    while ((table[index] >> 24) != (want >> 24)) ++index;
    want = ((want ^ table[index]) << 8) | static_cast<std::uint32_t>(index);
  }
  std::uint32_t x = want ^ reg;
  for (int k = 0; k < 4; ++k) data[data.size() - 4 + k] = static_cast<char>(x >> (8 * k));
  return data;
}

// A trojan signature file with keys made of the numbers 0 .. count-1.
std::string TrjFile(std::size_t count) {
  std::string text = "trojans\n" + std::string(kSigVersion) + "\n";
  std::string name = EncodedName("T");
  for (std::size_t i = 0; i < count; ++i) {
    char key[65];
    std::snprintf(key, sizeof key, "%064zX", i);
    text += std::string(key) + "\n" + name + "\n";
  }
  return text;
}

class TrojanTest : public testing_support::SigDirTest {
 protected:
  // The built-in table on the file as the pipeline opens it.
  Str255 Lookup(const std::string& path) {
    std::string bytes = testing_support::ReadAll(path);
    ByteFile file;
    EXPECT_TRUE(OpenForRead(&file, path)) << path;
    return TrojanLookup(file, static_cast<std::int64_t>(bytes.size()),
                        HeaderFingerprint(reinterpret_cast<const std::uint8_t*>(bytes.data())));
  }
  // The signature engine on a header, named from the directory's set.
  Str255 SigLookup(const std::uint8_t* header, SigFatal* fatal = nullptr) {
    testing_support::SetNames names(set_);
    Str255 name = TrojanSigLookup(header, set_, names);
    if (fatal != nullptr) *fatal = names.fatal;
    else EXPECT_EQ(names.fatal, SigFatal::kNone);
    return name;
  }
};

TEST_F(TrojanTest, ForgedFilesMatchEveryBuiltinRow) {
  for (const TrojanRow& row : kBuiltinTrojans) {
    std::string path = Write("row" + std::to_string(row.number),
                             ForgeFile(row.size, row.fingerprint, row.checksum));
    ASSERT_EQ(Crc32(kTrojanCrc).FileChecksum(path), row.checksum) << row.number;
    EXPECT_EQ(Lookup(path), std::string(row.name) + "." + std::to_string(row.size));
  }
}

TEST_F(TrojanTest, SizeAndFingerprintAloneNameNothing) {
  std::string data = ForgeFile(73728, 0x26632000, 0x22514828);  // checksum one off
  std::string path = Write("near", data);
  EXPECT_EQ(Lookup(path), "");
  // The same bytes one longer miss the preselection.
  testing_support::WriteAll(path, data + '\0');
  EXPECT_EQ(Lookup(path), "");
}

TEST_F(TrojanTest, PreselectedButUnreadableFileNamesNothing) {
  ByteFile gone;
  EXPECT_FALSE(OpenForRead(&gone, Path("gone")));
  EXPECT_EQ(TrojanLookup(gone, 73728, 0x26632000), "");
}

TEST_F(TrojanTest, Int26AtOffsetTwo) {
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);  // no signature file at all
  std::uint8_t header[32] = {0xE9, 0x00, 0xCD, 0x26};
  EXPECT_EQ(SigLookup(header), "One_Half.Int26 Trojan");
  header[0] = 'M';
  header[1] = 'Z';
  EXPECT_EQ(SigLookup(header), "");
  header[0] = 'm';
  EXPECT_EQ(SigLookup(header), "One_Half.Int26 Trojan");
}

TEST_F(TrojanTest, HeaderLinesOnlyLoadNothing) {
  Write("virscan.trj", TrjFile(0));
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);
  EXPECT_EQ(set_.TrojanCount(), 0);
  std::uint8_t header[32] = {};
  EXPECT_EQ(SigLookup(header), "");
}

TEST_F(TrojanTest, NoFileLoadsNothing) {
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);
  EXPECT_EQ(set_.TrojanCount(), 0);
}

TEST_F(TrojanTest, LoaderReadsVirscanTrjWhileLookupsPreferTheProgramsOwnFile) {
  // The program's own varnox.trj is the first candidate of the name lookup,
  // but the loader looks for virscan.trj only.
  Write("virscan.trj", TrjFile(4));
  std::string own = "trojans\n" + std::string(kSigVersion) + "\n" + std::string(63, '0') + "3\n" +
                    EncodedName("Own") + "\n";
  Write("varnox.trj", own);
  Load();
  EXPECT_EQ(set_.TrojanCount(), 4);
  EXPECT_EQ(set_.Path("trj"), Path("varnox.trj"));
  std::uint8_t header[32] = {};
  header[31] = 3;
  EXPECT_EQ(SigLookup(header), "Own");
  header[31] = 2;
  EXPECT_EQ(SigLookup(header), "");  // preselected, but varnox.trj has no such key
}

TEST_F(TrojanTest, SecondNameIsRead) {
  Write("mr2ssub2.dat", TrjFile(3));
  Load();
  EXPECT_EQ(set_.TrojanCount(), 3);
}

TEST_F(TrojanTest, Exactly2760SignaturesLoad) {
  Write("virscan.trj", TrjFile(2760));
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);
  EXPECT_EQ(set_.TrojanCount(), 2760);
}

TEST_F(TrojanTest, MoreThan2760SignaturesAreRefused) {
  Write("virscan.trj", TrjFile(2761));
  EXPECT_EQ(Load().trojans, SignatureSet::TrojanStatus::kTooMany);
  EXPECT_EQ(set_.TrojanCount(), 0);
  // Even a blank line after the 2760th record counts as one more key line.
  Write("virscan.trj", TrjFile(2760) + "\n");
  EXPECT_EQ(Load().trojans, SignatureSet::TrojanStatus::kTooMany);
}

// The corrupt files of CorruptKeyLinesAreRefused, with the line each names.
struct CorruptCase {
  std::string tail;  // after two good records
  std::string line;
};
std::vector<CorruptCase> CorruptCases() {
  std::string bad_digit = std::string(40, '0') + "G" + std::string(23, '0');
  return {
      {"\n", ""},  // one empty line after the last name line
      {bad_digit + "\n" + EncodedName("x") + "\n", bad_digit},
      {std::string(62, 'A') + "\n" + EncodedName("x") + "\n", std::string(62, 'A')},
      {"+1" + std::string(62, '0') + "\n", "+1" + std::string(62, '0')},
  };
}

TEST_F(TrojanTest, CorruptKeyLinesAreRefused) {
  for (const CorruptCase& c : CorruptCases()) {
    Write("virscan.trj", TrjFile(2) + c.tail);
    SignatureSet::LoadResult loaded = Load();
    EXPECT_EQ(loaded.trojans, SignatureSet::TrojanStatus::kCorruptKey) << c.line;
    EXPECT_EQ(loaded.bad_line.str(), c.line);
  }
}

TEST_F(TrojanTest, LoaderReadsOnlySixtyFourDigitsOfEitherCase) {
  std::string lower = "trojans\n" + std::string(kSigVersion) + "\n" + std::string(62, '0') +
                      "ab\n" + EncodedName("Lower") + "\n" + std::string(62, '0') + "CD" +
                      "trailing text\n" + EncodedName("Longer") + "\n";
  Write("virscan.trj", lower);
  Load();
  EXPECT_EQ(set_.TrojanCount(), 2);
  std::uint8_t header[32] = {};
  header[31] = 0xAB;
  // Preselected, but the name lookup compares the whole key line with the
  // uppercase key: no name.
  EXPECT_EQ(SigLookup(header), "");
  header[31] = 0xCD;
  EXPECT_EQ(SigLookup(header), "");
}

TEST_F(TrojanTest, SignatureNamesAMatchingHeader) {
  Write("virscan.trj", TrjFile(5));
  Load();
  std::uint8_t header[32] = {};
  header[31] = 3;
  EXPECT_EQ(SigLookup(header), "T");
  header[31] = 7;
  EXPECT_EQ(SigLookup(header), "");
}

TEST_F(TrojanTest, WrongVersionOfTheNameFileNoticedAtTheFirstLookup) {
  // The preselection file is right; the program's own name file is not.
  Write("virscan.trj", TrjFile(2));
  std::string file = TrjFile(2);
  file.replace(file.find("3.01"), 4, "3.00");
  Write("varnox.trj", file);
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);
  std::uint8_t header[32] = {};
  header[31] = 9;
  SigFatal fatal = SigFatal::kNone;
  EXPECT_EQ(SigLookup(header, &fatal), "");  // not preselected: the file is not asked
  EXPECT_EQ(fatal, SigFatal::kNone);
  header[31] = 1;
  EXPECT_EQ(SigLookup(header, &fatal), "");
  EXPECT_EQ(fatal, SigFatal::kWrongVersion);
}

TEST_F(TrojanTest, PreselectionFileWithoutItsVersionLineIsCorruptAtOnce) {
  std::string file = TrjFile(2);
  file.replace(file.find("3.01"), 4, "3.00");
  Write("virscan.trj", file);
  SignatureSet::LoadResult loaded = Load();
  EXPECT_EQ(loaded.trojans, SignatureSet::TrojanStatus::kNoVersion);
  EXPECT_EQ(loaded.bad_line.str(), "trojans");
  EXPECT_EQ(set_.TrojanCount(), 0);
}

TEST_F(TrojanTest, ShippedFileNamesTheTestFile) {
  SignatureSet::LoadResult loaded = set_.Load(SignatureSet::Search{"", {VARNOX_BUILD_DIR}});  // build/virscan.trj
  ASSERT_EQ(loaded.trojans, SignatureSet::TrojanStatus::kOk);
  EXPECT_GE(set_.TrojanCount(), 1);
  // The standard anti-virus test file, put together here only.
  std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS" +
                      "-TEST-FILE!$H+H*";
  ASSERT_EQ(eicar.size(), 68u);
  EXPECT_EQ(SigLookup(reinterpret_cast<const std::uint8_t*>(eicar.data())), "EICAR-Test-File");
}

// The program ends at start-up with the report of a trojan file it cannot
// use (exit 4); the other two files are the build's own.
std::string Banner(const std::string& title) {
  std::string s = "----=[ " + title + " ]=-";
  return s + std::string(78 - s.size(), '-');
}

testing::RunResult RunWithTrojanFile(const testing::TempDir& dir, const std::string& bytes) {
  ::chmod(dir.Write("virscan.trj", bytes).c_str(), 0644);
  return testing::Run({dir.Mkdir("t")}, testing::ScanRunOptions(dir));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TrojanFileReport, TooManySignaturesEndTheRun) {
  const std::string expected = Banner("Program abnormal aborted!") +
                               "\nToo much signatures in the file VIRSCAN.TRJ! "
                               "Max. signatures=2760 -> Constant!\n"
                               "Varnox trojan module, revision 3.2.1\n";
  testing::TempDir dir;
  testing::RunResult r = RunWithTrojanFile(dir, TrjFile(2761));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_TRUE(EndsWith(r.out, expected)) << r.out;
}

TEST(TrojanFileReport, CorruptKeyLineEndsTheRun) {
  const std::string message = "Trojan-Init: Corrupted signature file VIRSCAN.TRJ! String:\n";
  for (const CorruptCase& c : CorruptCases()) {
    testing::TempDir dir;
    testing::RunResult r = RunWithTrojanFile(dir, TrjFile(2) + c.tail);
    EXPECT_EQ(r.exit_code, 4) << c.line;
    EXPECT_TRUE(EndsWith(r.out, message + c.line + "\n")) << r.out;
  }
}

}  // namespace
}  // namespace varnox
