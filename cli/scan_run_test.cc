// The parallel scan gives the report of the sequential one, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/archives.h"
#include "testing/scan_test_support.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Lines that differ between any two runs: the command line (it names the
// thread count and the copy), the clock and the date of the log.
std::string Steady(std::string text, const std::string& copy) {
  text = std::regex_replace(text, std::regex("\\| Commandline = [^\n]*"), "| Commandline");
  text = std::regex_replace(text, std::regex("Scanning time needed[^\n]*"), "Scanning time");
  text = std::regex_replace(text, std::regex("Scanning Log, started: [^\n]*"), "Scanning Log");
  std::string out;
  for (std::size_t at = 0;;) {  // the copy's own directory name
    std::size_t hit = text.find(copy, at);
    out += text.substr(at, hit - at);
    if (hit == std::string::npos) break;
    out += "<tree>";
    at = hit + copy.size();
  }
  // Shortened names keep only a part of the copy's path.
  return std::regex_replace(out, std::regex("t[0-9]_1[0-9][0-9]/"), "t/");
}

// The demo's samples as members: a zip, a tar.gz and a mailbox, so that
// every thread opens containers at once.
std::vector<std::pair<std::string, std::string>> Containers() {
  std::vector<container::testing::TestEntry> entries;
  std::string mbox;
  for (const auto& e : std::filesystem::directory_iterator(VARNOX_BUILD_DIR "/demo")) {
    std::string name = e.path().filename().string();
    entries.push_back({name, ReadFile(e.path().string())});
    mbox += container::testing::MailMessage(name, entries.back().bytes);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return {{"demo.zip", container::testing::MakeArchive("zip", entries)},
          {"demo.tar.gz", container::testing::MakeArchive("ustar", entries, {"gzip"})},
          {"mail", mbox}};
}

// A tree with a finding of every engine, notes, clean files, containers and
// a directory that the unprivileged user cannot enter; a fresh copy for
// every run, as -del erases the findings.
class ParallelScan : public ::testing::Test {
 protected:
  std::string MakeTree(const std::string& name) {
    std::string t = dir_.Mkdir(name);
    for (int i = 0; i < 6; ++i) {
      std::string sub = t + "/s" + std::to_string(i);
      std::filesystem::copy(VARNOX_BUILD_DIR "/demo", sub, std::filesystem::copy_options::recursive);
      for (int k = 0; k < 15; ++k)
        dir_.Write(name + "/s" + std::to_string(i) + "/clean" + std::to_string(k) + ".com",
                   std::string(64 + k, 'x'));
      dir_.Write(name + "/s" + std::to_string(i) + "/n.exe", testing::CorruptComBytes());
      for (const auto& [file, bytes] : containers_) dir_.Write(name + "/s" + std::to_string(i) + "/" + file, bytes);
    }
    std::string closed = dir_.Mkdir(name + "/s2/closed");
    dir_.Write(name + "/s2/closed/hidden.com", testing::Int26ComBytes());
    for (const auto& e : std::filesystem::recursive_directory_iterator(t))
      if (e.is_directory()) ::chmod(e.path().c_str(), 0777);
    ::chmod(t.c_str(), 0777);
    ::chmod(closed.c_str(), 0700);
    return t;
  }

  // stdout and log of one run over a fresh copy, made steady.
  std::pair<std::string, std::string> Scan(int threads, int run, std::vector<std::string> extra = {}) {
    // Names of one length: the frame title and the shortened names depend on it.
    std::string name = "t" + std::to_string(threads) + "_" + std::to_string(100 + run);
    std::string t = MakeTree(name);
    std::string log = dir_ / (name + ".log");
    RunOptions o = testing::ScanRunOptions(dir_);
    o.as_nobody = true;
    ::chmod(dir_.path().c_str(), 0777);
    std::vector<std::string> args = {t, "-all", "-heur", "-cde", "-logall",
                                     "-del", "-stdout", "-log=" + log,
                                     "-threads=" + std::to_string(threads)};
    for (const std::string& e : extra) args.push_back(e);
    o.timeout_seconds = 60;
    RunResult r = testing::Run(args, o);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    return {Steady(r.out, t), Steady(ReadFile(log), t)};
  }

  TempDir dir_;
  const std::vector<std::pair<std::string, std::string>> containers_ = Containers();
};

TEST_F(ParallelScan, TwoAndFourThreadsReportWhatOneThreadReports) {
  auto [out, log] = Scan(1, 0);
  ASSERT_NE(out.find("Error - Can not chdir to <tree>/s2/closed!"), std::string::npos) << out;
  ASSERT_NE(out.find("Mirc.MircDropper"), std::string::npos) << out;
  ASSERT_NE(out.find("Note: Corrupted MS-DOS Header!"), std::string::npos) << out;
  ASSERT_NE(log.find(" Removed: <tree>/s0/int26.com"), std::string::npos) << log;
  ASSERT_NE(log.find("\t- OK? -"), std::string::npos) << log;
  ASSERT_NE(log.find("<tree>/s0/demo.zip//eicar.com\tEICAR-Test-File"), std::string::npos) << log;
  ASSERT_NE(log.find("<tree>/s0/mail//1/eicar.com\tEICAR-Test-File"), std::string::npos) << log;
  for (int run = 0; run < 20; ++run) {
    for (int threads : {2, 4}) {
      auto [pout, plog] = Scan(threads, run);
      ASSERT_EQ(pout, out) << threads << " threads, run " << run;
      ASSERT_EQ(plog, log) << threads << " threads, run " << run;
    }
  }
}

// A worm signature file whose last record cannot be decoded: the first file
// whose lookup runs to the end of the records ends the run. Every thread
// count ends it at that same file, with the same lines before it.
TEST_F(ParallelScan, FatalSignatureReportStopsAtTheSameFile) {
  std::string irc = ReadFile(std::string(VARNOX_BUILD_DIR) + "/virscan.irc");
  if (!irc.empty() && irc.back() != '\n') irc += '\n';
  dir_.Write("virscan.irc", irc + "ZZZ-NO-SUCH-KEY\n00X0\n");
  std::string t = dir_.Mkdir("tree");
  for (int i = 0; i < 8; ++i) {
    std::string sub = "tree/s" + std::to_string(i);
    for (int k = 0; k < 20; ++k)
      dir_.Write(sub + "/clean" + std::to_string(k) + ".txt", std::string(64 + k, 'x'));
    dir_.Write(sub + "/found.com", testing::Int26ComBytes());
  }
  // An IRC script that no rule names: its key goes to the signature file.
  dir_.Write("tree/s2/script.ini", "[script]\r\nn0=on 1:text:*hello*:#:/msg $nick hello to you too\r\n"
                                    "n1=on 1:join:#:/notice $nick welcome to the channel\r\n");
  RunOptions o = testing::ScanRunOptions(dir_);
  o.timeout_seconds = 60;
  std::string first;
  for (int threads : {1, 2, 4, 2, 4}) {
    RunResult r = testing::Run({t, "-stdout",
                                "-threads=" + std::to_string(threads)}, o);
    ASSERT_EQ(r.exit_code, 9) << threads << " threads\n" << r.out;
    ASSERT_NE(r.out.find("Internal hex decode error found!"), std::string::npos) << r.out;
    std::string out = Steady(r.out, t);
    if (threads == 1) {
      first = out;
    } else {
      ASSERT_EQ(out, first) << threads << " threads";
    }
  }
}


// A run that meets no file, or one small file on one thread, starts no
// thread at all. Under a limit of one process for the unprivileged user no
// thread can start, so a run that tries one says so (or, for the signal
// watcher, is seen by strace); a tree of several files shows that the limit
// bites.
TEST(StartUpThreads, NoThreadForAnEmptyFolderOrOneSmallFile) {
  // The leak checker starts a thread of its own at the exit, which the
  // process limit of one refuses.
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the leak checker needs a thread at the exit";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  std::string empty = dir.Mkdir("empty");
  dir.Write("one/small.txt", "hello");
  std::string many = dir.Mkdir("many");
  for (int i = 0; i < 40; ++i) dir.Write("many/f" + std::to_string(i) + ".txt", "hello");
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  const bool have_strace =
      std::system("strace -f -qq -o /dev/null /bin/true >/dev/null 2>&1") == 0;
  struct Case {
    std::string target, threads;
    bool threads_expected;
  } cases[] = {
      {empty, "-threads=2", false},
      {empty, "-threads=1", false},
      {dir / "one", "-threads=1", false},
      {dir / "one/small.txt", "-threads=1", false},
      {many, "-threads=2", true},
  };
  for (const Case& c : cases) {
    RunOptions o = testing::ScanRunOptions(dir);
    o.program = "/bin/bash";  // its ulimit knows -u
    o.as_nobody = true;
    o.timeout_seconds = 20;
    RunResult r = testing::Run(
        {"-c", "ulimit -u 1 && exec \"$1\" \"$2\" \"$3\" -stdout 2>&1", "sh",
         testing::ProgramUnderTest(), c.target, c.threads},
        o);
    const bool warned = r.out.find("scanning thread") != std::string::npos;
    EXPECT_EQ(warned, c.threads_expected) << c.target << " " << c.threads << "\n" << r.out;
    EXPECT_EQ(r.exit_code, 0) << c.target << " " << c.threads << "\n" << r.out;
    if (!have_strace) continue;
    // The one-thread runs warn of nothing either way: strace counts their
    // threads.
    std::string trace = dir / "trace.txt";
    RunOptions plain = testing::ScanRunOptions(dir);
    plain.program = "/bin/sh";
    plain.timeout_seconds = 20;
    RunResult traced = testing::Run(
        {"-c", "strace -f -qq -e trace=clone,clone3 -o \"$4\" \"$1\" \"$2\" \"$3\" >/dev/null; "
               "grep -c clone \"$4\"",
         "sh", testing::ProgramUnderTest(), c.target, c.threads, trace},
        plain);
    EXPECT_EQ(traced.out == "0\n", !c.threads_expected)
        << c.target << " " << c.threads << "\n" << ReadFile(trace);
  }
}

}  // namespace
}  // namespace varnox
