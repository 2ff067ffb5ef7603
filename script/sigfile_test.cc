// Signature files: versions, self-test and fatal reports.
#include "script/sigfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/report.h"
#include "script/sig_test_support.h"

namespace varnox {
namespace {

using testing_support::ReadAll;
using testing_support::SigFile;

// Each test runs in a fresh directory in which the program path is dir/varnox.
class SigFileTest : public testing_support::SigDirTest {};

// "----=[ title ]=-" and its fill, on the 80 columns of a pipe.
std::string Banner(const std::string& title) {
  // For "Fatal Error" the head is 22 bytes long, so 56 dashes fill it out to 78 columns.
  std::string s = "----=[ " + title + " ]=-";
  return s + std::string(78 - s.size(), '-');
}

// A varnox.irc beside the program wins over a virscan.irc in the working directory.
TEST_F(SigFileTest, ProgramPathCandidateComesFirst) {
  Write("varnox.irc", SigFile({{"K", "Beside the program"}}));
  Write("work/virscan.irc", SigFile({{"K", "In the current directory"}}));
  ASSERT_EQ(::chdir(Path("work").c_str()), 0);
  LocateSignatureFiles();
  std::string path;
  EXPECT_TRUE(LocatedSignatureFile("irc", &path));
  EXPECT_EQ(path, Path("varnox.irc"));
  EXPECT_EQ(GetSigVirusName("irc", "K", 0, 0, false), "Beside the program");
}

// With only the virscan name present, it is found in the working directory. The missing "wsm" file
// reports false and keeps the bare name.
TEST_F(SigFileTest, VirscanNameThroughTheFileSearch) {
  Write("work/virscan.irc", SigFile({{"K", "In the current directory"}}));
  ASSERT_EQ(::chdir(Path("work").c_str()), 0);
  LocateSignatureFiles();
  std::string path;
  EXPECT_TRUE(LocatedSignatureFile("irc", &path));
  EXPECT_EQ(path, Path("work/virscan.irc"));
  EXPECT_EQ(GetSigVirusName("irc", "K", 0, 0, false), "In the current directory");
  EXPECT_FALSE(LocatedSignatureFile("wsm", &path));
  EXPECT_EQ(path, "virscan.wsm");
}

// A scanned folder holding its own signature file changes nothing, and the
// file is read once: later changes on disk are not seen.
TEST_F(SigFileTest, LocatedOnceAndKeptInMemory) {
  // The files are located from start, so moving into scanned, whose virscan.wsm has a wrong
  // version, changes nothing. Rewriting the start file after the first lookup is not seen either,
  // because the database is already loaded.
  Write("start/virscan.wsm", SigFile({{"a//b", "Start"}}));
  Write("scanned/virscan.wsm", "forged\nwrong version\n");
  ASSERT_EQ(::chdir(Path("start").c_str()), 0);
  LocateSignatureFiles();
  ASSERT_EQ(::chdir(Path("scanned").c_str()), 0);
  EXPECT_EQ(GetSigVirusName("wsm", "a//b", 0, 0, false), "Start");
  Write("start/virscan.wsm", SigFile({{"a//b", "Changed"}}));
  EXPECT_EQ(GetSigVirusName("wsm", "a//b", 0, 0, false), "Start");
}

TEST_F(SigFileTest, MissingFileIsFatal) {
  // Even a "wsm" lookup that would end before reading the file.
  for (const char* text : {"a//b", "//1234"}) {
    // One text reaches the file and the other would be dropped before any read; both end with exit
    // code 9. The report begins with an empty line and shows the bare name, because nothing was
    // found.
    std::string out = ExpectExitOutput([&] { GetSigVirusName("wsm", text, 0, 0, false); }, 9);
    EXPECT_EQ(out, "\n" + Banner("Fatal Error") +
                       "\nGetSigVirusName: Signature file virscan.wsm not found!\n"
                       "VBS/Signature File = virscan.wsm\n"
                       "Version needed     = Internal DB Version 3.01 # Hit [ENTER] to abort!\n");
  }
}

TEST_F(SigFileTest, ShortWsmTextIsNotLookedUp) {
  // The version is wrong, but the file is never read for this text.
  Write("varnox.wsm", "h\nInternal DB Version 3.00 # \n");
  // This text is dropped before the file is read, so the wrong version goes unnoticed and the name
  // is empty. The next text reaches the file, and the wrong version is fatal.
  EXPECT_EQ(GetSigVirusName("wsm", "//1234", 0, 500, true), "");
  ExpectExitOutput([] { GetSigVirusName("wsm", "a//1234", 0, 0, false); }, 9);
}

TEST_F(SigFileTest, WrongVersionIsFatalAtTheFirstLookup) {
  std::string path = Write("varnox.trj", SigFile({{"K", "N"}}, "Internal DB Version 3.00 # "));
  // Locating the file alone does not show the wrong version; only the lookup does, and its report
  // names the full path.
  LocateSignatureFiles();  // locating reads nothing
  std::string out = ExpectExitOutput([] { GetSigVirusName("trj", "K", 0, 0, false); }, 9);
  EXPECT_NE(out.find("\nIncorrect Signature file found, please update!\n"), std::string::npos);
  EXPECT_NE(out.find("\nVBS/Signature File = " + path + "\n"), std::string::npos);
}

TEST_F(SigFileTest, BadHexIsFatalWhenTheLoopReachesIt) {
  // Record A decodes, but B's name line "00X0" is not hex. A lookup of A is answered before the
  // bad record, while a lookup of B reaches it and is fatal.
  Write("varnox.irc", "h\n" + std::string(kSigVersion) + "\nA\n" +
                          testing_support::EncodedName("First") + "\nB\n00X0\n");
  EXPECT_EQ(GetSigVirusName("irc", "A", 0, 0, false), "First");
  std::string out = ExpectExitOutput([] { GetSigVirusName("irc", "B", 0, 0, false); }, 9);
  EXPECT_NE(out.find("\nInternal hex decode error found!\n"), std::string::npos);
}

TEST_F(SigFileTest, UnreadableFileGivesNothing) {
  std::string path = Write("varnox.irc", SigFile({{"K", "N"}}));
  // The file gets no rights and the directory 0755, so a child without root can enter the
  // directory but cannot open the file. Exit code 3 means an empty name and no fatal report.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  LocateSignatureFiles();
  // Root reads anything; a user without rights cannot open the file.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(100);
        std::_Exit(GetSigVirusName("irc", "K", 0, 500, true).empty() ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(SigFileTest, ShippedFilesPassTheSelfTest) {
  // The first candidate becomes virscan.<ext> in the build directory.
  varnox::Run().ProgramPath = VARNOX_BUILD_DIR "/virscan";  // finds build/virscan.irc and .wsm
  LocateSignatureFiles();
  CheckSignatureVersions();
  EXPECT_EQ(GetSigVirusName("irc", "TestSignatur//Internal DB Version 3.01 # ", 0, 0, false),
            "Internal DB Version 3.01 # ");
}

TEST_F(SigFileTest, SelfTestFailures) {
  const std::string self_test = "TestSignatur//Internal DB Version 3.01 # ";
  // The wsm file is correct while the irc file maps the key to 3.00, so the IRC reason is
  // reported. The output opens with the bell line.
  Write("varnox.wsm", SigFile({{self_test, std::string(kSigVersion)}}));
  Write("varnox.irc", SigFile({{self_test, "Internal DB Version 3.00 # "}}));
  std::string out = ExpectExitOutput([] { CheckSignatureVersions(); }, 9);
  EXPECT_EQ(out, "\a\n" + Banner("Verify Check - Fatal Error") +
                     "\nReason = IRC Signaturefile: corrupt/invalid version\n"
                     "Internal DB format needed = Internal DB Version 3.01 # \n"
                     "Hit ENTER to quit\n");
  ResetSignatureFilesForTest();
  Write("varnox.irc", SigFile({{self_test, std::string(kSigVersion)}}));
  // The irc file is now correct, but the wsm file lacks the self-test key, so its lookup cannot
  // give the version text.
  Write("varnox.wsm", SigFile({{"other//key", std::string(kSigVersion)}}));
  out = ExpectExitOutput([] { CheckSignatureVersions(); }, 9);
  EXPECT_NE(out.find("Reason = WSM Signaturefile: corrupt/invalid version"), std::string::npos);
}

}  // namespace
}  // namespace varnox
