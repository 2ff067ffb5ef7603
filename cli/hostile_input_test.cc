// Hostile command lines, lists and signals against the real program: runs
// that must end, words that must stay words, stops that must keep the
// statistics, and names on standard error that must not drive a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/shown_name.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::Int26ComBytes;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr const char* kFound = "One_Half.Int26 Trojan";

// A script run by sh with the program as $1 and args after it, ended with
// everything it started after 20 seconds: a hang is exit 124, never a test
// that waits for ever.
RunResult Shell(const TempDir& dir, const std::string& script, std::vector<std::string> args = {}) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  o.timeout_seconds = 20;
  std::vector<std::string> a = {"-c", script, "sh", testing::ProgramUnderTest()};
  a.insert(a.end(), args.begin(), args.end());
  return testing::Run(a, o);
}

TEST(HostileInput, AFindingFollowedByManyMissingListNamesEnds) {
  TempDir dir;
  std::string found = dir.Write("found.com", Int26ComBytes());
  for (int threads : {2, 4}) {
    for (int round = 0; round < 3; ++round) {
      RunResult r = Shell(dir,
                          "(sleep 0.3; echo \"$2\"; seq -f /nonexist/%g 1 300) | "
                          "\"$1\" -list=- -threads=$3",
                          {found, std::to_string(threads)});
      ASSERT_EQ(r.exit_code, 5) << "threads " << threads << "\n" << r.out.substr(0, 2000);
      EXPECT_NE(r.out.find(kFound), std::string::npos);
    }
  }
}

TEST(HostileInput, TreesWithManySkippedFilesEnd) {
  TempDir dir;
  dir.Write("t/found.com", Int26ComBytes());
  for (int i = 0; i < 400; ++i) dir.Write("t/skip" + std::to_string(i) + ".tmp", std::string(64, 'x'));
  for (const char* filter : {"-exclude=*.tmp", "-maxsize=50"}) {
    for (int round = 0; round < 10; ++round) {
      RunResult r = Shell(dir, "exec \"$1\" \"$2\" \"$3\" -threads=2", {dir / "t", filter});
      ASSERT_EQ(r.exit_code, 5) << filter << "\n" << r.out.substr(0, 2000);
    }
  }
}

// A word is never split into switches: a directory named "docs -del" is
// one target, and a quote in a name drops no later switch.
TEST(HostileInput, NamesWithBlanksAndQuotesStayOneWord) {
  struct Case {
    const char* dir;
  } cases[] = {{"docs -del"}, {"a\"b"}, {"sub dir"}, {"tab\there -remove"}, {"\"-del"}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string found = dir.Write(std::string(c.dir) + "/x.com", Int26ComBytes());
    std::string log = dir / "scan.log";
    RunOptions o = testing::ScanRunOptions(dir);
    RunResult r = testing::Run({dir / c.dir, "-log=" + log, "-threads=1"}, o);
    EXPECT_EQ(r.exit_code, 5) << c.dir << "\n" << r.out;
    EXPECT_TRUE(std::filesystem::exists(found)) << c.dir << ": erased";
    EXPECT_NE(ReadFile(log).find(kFound), std::string::npos) << c.dir << ": -log was lost";
    EXPECT_NE(r.out.find("| Commandline = " + ShownName(dir / c.dir) + " -log="), std::string::npos)
        << r.out;
  }
  // A value with a blank is one name.
  TempDir dir;
  std::string found = dir.Write("sub dir/x.com", Int26ComBytes());
  RunResult mask = testing::Run({"-file=" + dir / "sub dir/*.com"}, testing::ScanRunOptions(dir));
  EXPECT_EQ(mask.exit_code, 5) << mask.out;
  RunResult exclude = testing::Run({dir.path(), "-exclude=sub dir"}, testing::ScanRunOptions(dir));
  EXPECT_EQ(exclude.exit_code, 0) << exclude.out;
}

// SIGTERM and SIGHUP stop the scan at the next file as SIGINT does: the
// statistics are still printed and the run is no clean one.
TEST(HostileInput, TerminationSignalsStopTheScanWithStatistics) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TempDir dir;
    std::string clean = dir.Write("a.txt", "hello");
    std::string found = dir.Write("b.com", Int26ComBytes());
    std::string fifo = dir / "list";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::unsetenv("varnox");
      std::string program = testing::ProgramUnderTest();
      std::string list = "-list=" + fifo;
      ::execl(program.c_str(), program.c_str(), list.c_str(), "-threads=1", "-stdout", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The program opens the list only once it watches for the signals.
    int w = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    ASSERT_TRUE(testing::WriteAll(w, clean + "\n"));
    ::usleep(200000);
    ::kill(pid, sig);
    ::usleep(200000);
    ASSERT_TRUE(testing::WriteAll(w, found + "\n"));
    ::close(w);
    std::string text = testing::ReadToEnd(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " ended the process: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 3) << text;
    EXPECT_NE(text.find("| Scan stopped by a key press or Ctrl-C: not every file was examined."),
              std::string::npos) << text;
    EXPECT_EQ(text.find(kFound), std::string::npos) << "the file after the stop was scanned";
    EXPECT_NE(testing::StatLine(text, "Files checked").find(" 1    0 MB"), std::string::npos) << text;
  }
}

// A stop signal also ends a walk that hands on no file to ask at (a list
// of missing names without end), and a second one ends a run that waits
// for a list that never comes.
TEST(HostileInput, StopSignalsEndWalksThatHandOnNoFile) {
  TempDir dir;
  for (const char* threads : {"1", "2"}) {
    RunResult r = Shell(dir,
                        "yes /nonexist/x | \"$1\" -list=- -threads=$2 >out.txt & pid=$!; "
                        "sleep 0.5; kill -TERM $pid; wait $pid; echo exit=$?; "
                        "tail -c 300 out.txt",
                        {threads});
    EXPECT_NE(r.out.find("exit=3"), std::string::npos) << threads << "\n" << r.out;
    EXPECT_NE(r.out.find("| Scan stopped by a key press or Ctrl-C"), std::string::npos) << r.out;
  }
  RunResult blocked = Shell(dir,
                            "rm -f never; mkfifo never; \"$1\" -list=never >/dev/null & pid=$!; "
                            "sleep 0.5; kill -TERM $pid; sleep 0.3; kill -TERM $pid; wait $pid; "
                            "echo exit=$?");
  EXPECT_NE(blocked.out.find("exit=143"), std::string::npos) << blocked.out;
}

// Under a tight address-space limit not every scanning thread starts; the
// run goes on with fewer and says so instead of aborting.
TEST(HostileInput, ThreadsThatCannotStartLowerTheCount) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  TempDir dir;
  dir.Write("t/found.com", Int26ComBytes());
  dir.Write("t/clean.txt", "hello");
  RunResult r = Shell(dir, "ulimit -v 60000; exec \"$1\" \"$2\" -threads=8 2>&1", {dir / "t"});
  EXPECT_NE(r.exit_code, 134) << r.out;
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(r.out.find(kFound), std::string::npos) << r.out;
}

// Warnings quote the words they were given; an escape sequence in a word
// reaches standard error as visible text.
TEST(HostileInput, WarningsShowWordsSafely) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  RunResult r = Shell(dir, "exec \"$1\" \"$2\" \"$3\" \"$4\" 2>&1 >/dev/null",
                      {target, "\x1b]0;owned\x07word", "-\x1b[2Jswitch"});
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\x1b]0;owned\\x07word"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-\\x1b[2Jswitch"), std::string::npos) << r.out;
}

// A file reached twice in one run is examined and counted once: a list
// naming it twice or through a link, targets that overlap, a link to a
// directory walked already.
TEST(HostileInput, EveryFileIsExaminedOncePerRun) {
  TempDir dir;
  std::string found = dir.Write("t/sub/found.com", Int26ComBytes());
  std::string clean = dir.Write("t/clean.txt", "hello");
  ASSERT_EQ(::symlink((dir / "t/sub").c_str(), (dir / "t/alias").c_str()), 0);
  ASSERT_EQ(::symlink(found.c_str(), (dir / "link.com").c_str()), 0);
  ASSERT_EQ(::link(found.c_str(), (dir / "t/hard.com").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string list;
  } cases[] = {
      {{"-list=-"}, found + "\n" + found + "\n" + dir / "link.com" + "\n"},
      {{dir / "t", dir / "t/sub", found, "-threads=1"}, ""},
      {{dir / "t/sub", dir / "t"}, ""},
      {{"-list=-", dir / "t"}, found + "\n" + clean + "\n"},
  };
  for (const Case& c : cases) {
    RunOptions o = testing::ScanRunOptions(dir);
    o.stdin_text = c.list;
    std::vector<std::string> args = c.args;
    args.push_back("-json");
    RunResult r = testing::Run(args, o);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    std::size_t findings = 0;
    for (std::size_t at = 0; (at = r.out.find("\"kind\":\"finding\"", at)) != std::string::npos; ++at)
      ++findings;
    EXPECT_EQ(findings, 1u) << r.out;
    EXPECT_NE(r.out.find("\"found\":1,"), std::string::npos) << r.out;
  }
  RunResult tree = testing::Run({dir / "t", "-json"}, testing::ScanRunOptions(dir));
  EXPECT_NE(tree.out.find("\"checked\":2,"), std::string::npos) << tree.out;
}

// A directory named in a list is walked like a path target, not counted as
// one clean file.
TEST(HostileInput, ADirectoryInAListIsWalked) {
  TempDir dir;
  dir.Write("t/sub/found.com", Int26ComBytes());
  dir.Write("t/clean.txt", "hello");
  std::string other = dir.Write("other.txt", "hello");
  RunOptions o = testing::ScanRunOptions(dir);
  o.stdin_text = dir / "t" + "\n" + "other.txt\n";
  RunResult r = testing::Run({"-list=-", "-json"}, o);
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(r.out.find("\"checked\":3,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("list-entry-not-found"), std::string::npos) << "a relative name after the walk";
}

// The program's own log, JSON file and quarantine are never examined, under
// whatever name the walk reaches them.
TEST(HostileInput, TheProgramsOwnFilesAreNeverExamined) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  dir.Write("t/found.com", Int26ComBytes());
  std::string q = dir.Mkdir("t/q");
  ASSERT_EQ(::symlink(q.c_str(), (dir / "qlink").c_str()), 0);
  RunOptions o = testing::ScanRunOptions(dir);
  o.cwd = t;
  for (int run = 0; run < 2; ++run) {
    RunResult r = testing::Run({".", "-all", "-logall", "-json=" + t + "/report.json",
                                "-move=" + dir / "qlink"}, o);
    EXPECT_EQ(r.exit_code, run == 0 ? 5 : 0) << r.out;
    std::string log = ReadFile(t + "/varnox.log");
    EXPECT_EQ(log.find("varnox.log\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("report.json\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("/q/"), std::string::npos) << "the quarantine was walked:\n" << log;
  }
  EXPECT_TRUE(std::filesystem::exists(q + "/found.com"));
}

}  // namespace
}  // namespace varnox
