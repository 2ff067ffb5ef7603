// The conventions of command-line tools, end to end: --help and --version,
// bad switch values refused before any scan, and targets named as tab
// completion gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::Int26ComBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Standard error and standard output, in that order of interest.
RunResult WithStderr(const TempDir& dir, std::vector<std::string> args, bool stdout_too = false) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  std::vector<std::string> a = {"-c", stdout_too ? "exec \"$@\" 2>&1" : "exec \"$@\" 2>&1 >/dev/null",
                                "sh", testing::ProgramUnderTest()};
  a.insert(a.end(), args.begin(), args.end());
  return testing::Run(a, o);
}

TEST(Conventions, BadValuesEndTheRunBeforeAnyScan) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  dir.Write("t/found.com", Int26ComBytes());
  struct Case {
    const char* word;
    const char* says;
  } cases[] = {
      {"-maxsize=abc", "-maxsize"}, {"-maxsize=", "-maxsize"}, {"-maxsize=12X", "-maxsize"},
      {"-threads=abc", "-threads"}, {"-threads=0", "-threads"}, {"-threads=", "-threads"},
      {"-json=", "-json"},          {"-move=", "-move"},       {"-move", "-move"},
      {"-exclude=", "-exclude"},    {"-exclude", "-exclude"},
  };
  for (const Case& c : cases) {
    RunResult err = WithStderr(dir, {t, c.word});
    EXPECT_EQ(err.exit_code, 7) << c.word;
    EXPECT_EQ(std::count(err.out.begin(), err.out.end(), '\n'), 1) << c.word << ": " << err.out;
    EXPECT_NE(err.out.find(c.says), std::string::npos) << err.out;
    RunResult out = testing::Run({t, c.word}, testing::ScanRunOptions(dir));
    EXPECT_EQ(out.out, "") << c.word << ": something was written or scanned";
  }
  // Good values still scan.
  for (const char* word : {"-maxsize=20M", "-threads=1", "-threads=500", "-exclude=*.tmp", "-json"}) {
    EXPECT_EQ(testing::Run({t, word}, testing::ScanRunOptions(dir)).exit_code, 5) << word;
  }
}

TEST(Conventions, LongHelpAndVersionActAsTheirShortForms) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  RunResult version = WithStderr(dir, {"--version"}, true);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, testing::Run({"-version"}, testing::ScanRunOptions(dir)).out);
  RunResult help = WithStderr(dir, {t, "--help"}, true);
  EXPECT_EQ(help.exit_code, 7);
  EXPECT_NE(help.out.find("Usage and parameters"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("unknown switch"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Statistics"), std::string::npos) << "the scan ran: " << help.out;
}

// A word that names an existing file or directory is a target even without
// "/" or "." in front; a word that names nothing is still no target.
TEST(Conventions, AnExistingRelativeNameIsATarget) {
  TempDir dir;
  dir.Write("tree/found.com", Int26ComBytes());
  dir.Write("one.com", Int26ComBytes());
  for (const char* word : {"tree", "tree/", "one.com"}) {
    RunResult r = testing::Run({word}, testing::ScanRunOptions(dir));
    EXPECT_EQ(r.exit_code, 5) << word << "\n" << r.out;
    EXPECT_NE(r.out.find("One_Half.Int26 Trojan"), std::string::npos) << word;
  }
  RunResult missing = WithStderr(dir, {"nothing-here"}, true);
  EXPECT_EQ(missing.exit_code, 7) << missing.out;
  EXPECT_NE(missing.out.find("no switch takes the word \"nothing-here\""), std::string::npos);
}

// -quiet (cron): only finding and "Not examined" lines reach standard
// output, the log still gets the whole report, and the exit code tells the
// rest.
TEST(Conventions, QuietWritesFindingsOnly) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  std::string found = dir.Write("t/found.com", Int26ComBytes());
  dir.Write("t/clean.txt", "hello");
  std::string log = dir / "quiet.log";
  RunResult r = testing::Run({t, "-quiet", "-log=" + log}, testing::ScanRunOptions(dir));
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, testing::Run({t, "-quiet"}, testing::ScanRunOptions(dir)).out);
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_TRUE(r.out.starts_with(found)) << r.out;
  EXPECT_NE(r.out.find("One_Half.Int26 Trojan\n"), std::string::npos) << r.out;
  std::string logged = testing::ReadFile(log);
  EXPECT_NE(logged.find("| Files checked"), std::string::npos) << logged;
  EXPECT_NE(logged.find("| Commandline = "), std::string::npos) << logged;
  TempDir empty;
  RunResult clean = testing::Run({empty.Mkdir("t"), "-quiet"}, testing::ScanRunOptions(empty));
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.out, "");
}

// With -json on standard output every fatal end still writes an error
// object and the totals with its exit code, and the fatal report goes to
// standard error as well.
TEST(Conventions, FatalEndsWriteJsonAndStandardError) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  std::string empty_trj = dir.Write("bad/virscan.trj", "");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string cwd;
    int exit_code;
    const char* says;
  } cases[] = {
      {"a start path that names nothing", {"/nonexist/dir", "-json"}, "", 6, "Can not chdir"},
      {"an empty trojan file", {t, "-json"}, dir / "bad", 4, "Corrupted signature file"},
      {"a missing list", {"-list=/nonexist/list", "-json"}, "", 8, "not found"},
      {"a bad value", {t, "-json", "-threads=0"}, "", 7, "-threads"},
  };
  for (const Case& c : cases) {
    RunOptions o = testing::ScanRunOptions(dir);
    if (!c.cwd.empty()) o.cwd = c.cwd;
    RunResult json = testing::Run(c.args, o);
    EXPECT_EQ(json.exit_code, c.exit_code) << c.what << "\n" << json.out;
    EXPECT_NE(json.out.find("{\"kind\":\"error\",\"error\":\"fatal\",\"message\":"), std::string::npos)
        << c.what << "\n" << json.out;
    EXPECT_NE(json.out.find(c.says), std::string::npos) << c.what << "\n" << json.out;
    EXPECT_NE(json.out.find("\"exit_code\":" + std::to_string(c.exit_code) + "}\n"), std::string::npos)
        << c.what << "\n" << json.out;
    // Every line is one JSON object.
    for (std::size_t at = 0; at < json.out.size(); at = json.out.find('\n', at) + 1)
      EXPECT_EQ(json.out[at], '{') << c.what << "\n" << json.out;
    o.program = "/bin/sh";
    std::vector<std::string> a = {"-c", "exec \"$@\" 2>&1 >/dev/null", "sh", testing::ProgramUnderTest()};
    a.insert(a.end(), c.args.begin(), c.args.end());
    RunResult err = testing::Run(a, o);
    EXPECT_NE(err.out.find(c.says), std::string::npos) << c.what << ": not on standard error\n" << err.out;
  }
}

}  // namespace
}  // namespace varnox
