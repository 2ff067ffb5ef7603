// The signature set: where its files are found, what lookups give, what a
// load refuses, and the program's start-up self-test of the files.
#include "sigfiles/signature_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sigfiles/locate.h"
#include "testing/scan_test_support.h"
#include "sigfiles/sig_test_support.h"

namespace varnox {
namespace {

using testing_support::SigFile;

class SignatureSetTest : public testing_support::SigDirTest {};

const std::string kSelfTest = "TestSignatur//Internal DB Version 3.01 # ";

TEST_F(SignatureSetTest, ProgramPathCandidateComesFirst) {
  Write("varnox.irc", SigFile({{"K", "Beside the program"}}));
  Write("work/virscan.irc", SigFile({{"K", "In the search directory"}}));
  set_.Load(SignatureSet::Search{Path("varnox"), {Path("work")}});
  EXPECT_EQ(set_.Path("irc"), Path("varnox.irc"));
  EXPECT_EQ(set_.Lookup("irc", "K", 0, 0, false).name, "Beside the program");
}

TEST_F(SignatureSetTest, VirscanNamesInTheDirectoriesInTheirOrder) {
  Write("first/virscan.wsm", SigFile({{"a//b", "First"}}));
  Write("second/virscan.wsm", SigFile({{"a//b", "Second"}}));
  Write("second/virscan.irc", SigFile({{"K", "Only in the second"}}));
  set_.Load(SignatureSet::Search{"", {Path("missing"), Path("first"), Path("second")}});
  EXPECT_EQ(set_.Path("wsm"), Path("first/virscan.wsm"));
  EXPECT_EQ(set_.Lookup("wsm", "a//b", 0, 0, false).name, "First");
  EXPECT_EQ(set_.Path("irc"), Path("second/virscan.irc"));
  EXPECT_EQ(set_.Lookup("irc", "K", 0, 0, false).name, "Only in the second");
  // A file found nowhere keeps its bare name, for the fatal report.
  EXPECT_EQ(set_.Path("trj"), "virscan.trj");
  EXPECT_EQ(set_.RecordCount("trj"), 0u);
}

// The program's own search: the working directory at the time of the load.
// A scanned folder holding its own signature file changes nothing, and the
// file is read once: later changes on disk are not seen.
TEST_F(SignatureSetTest, ProgramSearchReadsOnceAndKeepsTheFilesInMemory) {
  Write("start/virscan.wsm", SigFile({{"a//b", "Start"}}));
  Write("scanned/virscan.wsm", "forged\nwrong version\n");
  const std::string home = CurrentDirectory();
  ASSERT_EQ(::chdir(Path("start").c_str()), 0);
  set_.Load(Path("varnox"));
  ASSERT_EQ(::chdir(Path("scanned").c_str()), 0);
  SigName in_scanned = set_.Lookup("wsm", "a//b", 0, 0, false);
  Write("start/virscan.wsm", SigFile({{"a//b", "Changed"}}));
  SigName changed = set_.Lookup("wsm", "a//b", 0, 0, false);
  ASSERT_EQ(::chdir(home.c_str()), 0);
  EXPECT_EQ(set_.Path("wsm"), Path("start/virscan.wsm"));
  EXPECT_EQ(in_scanned.name, "Start");
  EXPECT_EQ(changed.name, "Start");
}

TEST_F(SignatureSetTest, MissingFileIsFatalForEveryLookup) {
  Load();
  // Even a "wsm" text too short to be looked up.
  for (const char* text : {"a//b", "//1234"}) {
    SigName found = set_.Lookup("wsm", text, 0, 0, false);
    EXPECT_EQ(found.fatal, SigFatal::kNotFound) << text;
    EXPECT_EQ(found.name, "");
  }
}

TEST_F(SignatureSetTest, ShortWsmTextIsNotLookedUp) {
  // The version is wrong, but the file is never asked for this text.
  Write("varnox.wsm", "h\nInternal DB Version 3.00 # \n");
  Load();
  EXPECT_EQ(set_.Lookup("wsm", "//1234", 0, 500, true).fatal, SigFatal::kNone);
  EXPECT_EQ(set_.Lookup("wsm", "a//1234", 0, 0, false).fatal, SigFatal::kWrongVersion);
}

TEST_F(SignatureSetTest, WrongVersionIsFatalAtTheFirstLookup) {
  Write("varnox.trj", SigFile({{"K", "N"}}, "Internal DB Version 3.00 # "));
  SignatureSet::LoadResult loaded = Load();  // the name file alone is no preselection file
  EXPECT_EQ(loaded.trojans, SignatureSet::TrojanStatus::kOk);
  EXPECT_EQ(set_.Lookup("trj", "K", 0, 0, false).fatal, SigFatal::kWrongVersion);
  EXPECT_EQ(set_.Path("trj"), Path("varnox.trj"));
}

TEST_F(SignatureSetTest, BadHexIsFatalWhenTheLoopReachesIt) {
  Write("varnox.irc", "h\n" + std::string(kSigVersion) + "\nA\n" +
                          testing_support::EncodedName("First") + "\nB\n00X0\n");
  Load();
  EXPECT_EQ(set_.Lookup("irc", "A", 0, 0, false).name, "First");
  EXPECT_EQ(set_.Lookup("irc", "B", 0, 0, false).fatal, SigFatal::kBadHex);
}

TEST_F(SignatureSetTest, FatalMessages) {
  EXPECT_EQ(SigFatalMessage(SigFatal::kNotFound, "wsm"),
            // The report's words as they always were (in two parts, as in the code).
            "GetSig" "VirusName: Signature file virscan.wsm not found!");
  EXPECT_EQ(SigFatalMessage(SigFatal::kWrongVersion, "trj"),
            "Incorrect Signature file found, please update!");
  EXPECT_EQ(SigFatalMessage(SigFatal::kBadHex, "irc"), "Internal hex decode error found!");
  EXPECT_EQ(SigFatalMessage(SigFatal::kNone, "irc"), "");
}

TEST_F(SignatureSetTest, UnreadableFileGivesNothing) {
  std::string path = Write("varnox.irc", SigFile({{"K", "N"}}));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Root reads anything; a user without rights cannot open the file.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(100);
        SignatureSet::LoadResult loaded = Load();
        if (!loaded.untrusted_path.empty()) std::_Exit(5);
        SigName found = set_.Lookup("irc", "K", 0, 500, true);
        std::_Exit(found.name.empty() && found.fatal == SigFatal::kNone ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// A file others could have written is refused, and nothing after it is
// read: irc comes first, so neither wsm nor the trojans are loaded.
TEST_F(SignatureSetTest, AFileOthersMayWriteStopsTheLoad) {
  std::string irc = Write("varnox.irc", SigFile({{"K", "N"}}));
  Write("varnox.wsm", SigFile({{"a//b", "W"}}));
  Write("virscan.trj", SigFile({{std::string(64, '0'), "T"}}));
  ASSERT_EQ(::chmod(irc.c_str(), 0664), 0);
  SignatureSet::LoadResult loaded = Load();
  EXPECT_EQ(loaded.untrusted_path, irc);
  EXPECT_EQ(loaded.untrusted_reason, "group or others may write it");
  EXPECT_EQ(set_.RecordCount("wsm"), 0u);
  EXPECT_EQ(set_.TrojanCount(), 0);
  // Made safe, the same files load whole.
  ASSERT_EQ(::chmod(irc.c_str(), 0644), 0);
  loaded = Load();
  EXPECT_EQ(loaded.untrusted_path, "");
  EXPECT_EQ(set_.RecordCount("irc"), 1u);
  EXPECT_EQ(set_.RecordCount("wsm"), 1u);
  EXPECT_EQ(set_.TrojanCount(), 1);
}

// A second load forgets the first: nothing of an earlier directory answers.
TEST_F(SignatureSetTest, LoadReplacesWhatAnEarlierLoadRead) {
  Write("varnox.irc", SigFile({{"K", "Earlier"}, {"L", "Earlier too"}}));
  Write("virscan.trj", SigFile({{std::string(64, '0'), "T"}}));
  Load();
  ASSERT_EQ(set_.RecordCount("irc"), 2u);
  ASSERT_EQ(set_.TrojanCount(), 1);
  Write("empty/virscan.irc", SigFile({}));
  set_.Load(SignatureSet::Search{"", {Path("empty")}});
  EXPECT_EQ(set_.RecordCount("irc"), 0u);
  EXPECT_EQ(set_.Lookup("irc", "K", 0, 0, false).name, "");
  EXPECT_EQ(set_.TrojanCount(), 0);
  std::uint8_t zeros[32] = {};
  EXPECT_FALSE(set_.TrojanPreselected(zeros));
  EXPECT_EQ(set_.Lookup("trj", std::string(64, '0'), 0, 0, false).fatal, SigFatal::kNotFound);
}

TEST_F(SignatureSetTest, ShippedFilesPassTheSelfTest) {
  set_.Load(SignatureSet::Search{"", {VARNOX_BUILD_DIR}});  // build/virscan.irc and .wsm
  for (const char* extension : {"irc", "wsm"}) {
    SigName found = set_.Lookup(extension, kSelfTest, 10000, 50, true);
    EXPECT_EQ(found.fatal, SigFatal::kNone) << extension;
    EXPECT_EQ(found.name, kSigVersion) << extension;
  }
}

// The program's start-up self-test of the two files it finds first, in
// its working directory: the report and exit 9.
TEST(SignatureSelfTest, FailuresEndTheRunWithTheirReport) {
  auto banner = [](const std::string& title) {
    std::string s = "----=[ " + title + " ]=-";
    return s + std::string(78 - s.size(), '-');
  };
  auto run = [](const std::string& irc, const std::string& wsm) {
    testing::TempDir dir;
    ::chmod(dir.Write("virscan.irc", irc).c_str(), 0644);
    ::chmod(dir.Write("virscan.wsm", wsm).c_str(), 0644);
    return testing::Run({dir.Mkdir("t")}, testing::ScanRunOptions(dir));
  };
  const std::string good = SigFile({{kSelfTest, std::string(kSigVersion)}});
  testing::RunResult r = run(SigFile({{kSelfTest, "Internal DB Version 3.00 # "}}), good);
  EXPECT_EQ(r.exit_code, 9);
  const std::string report = "\a\n" + banner("Verify Check - Fatal Error") +
                             "\nReason = IRC Signaturefile: corrupt/invalid version\n"
                             "Internal DB format needed = Internal DB Version 3.01 # \n"
                             "Hit ENTER to quit\n";
  EXPECT_TRUE(r.out.size() >= report.size() &&
              r.out.compare(r.out.size() - report.size(), report.size(), report) == 0)
      << r.out;
  r = run(good, SigFile({{"other//key", std::string(kSigVersion)}}));
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_NE(r.out.find("Reason = WSM Signaturefile: corrupt/invalid version\n"), std::string::npos)
      << r.out;
  // With both right the scan runs.
  EXPECT_EQ(run(good, good).exit_code, 0);
}

}  // namespace
}  // namespace varnox
