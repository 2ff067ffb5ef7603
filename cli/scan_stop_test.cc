// A key press or SIGINT stops a scan of any thread count at one file: what
// was reported before it is exactly a prefix of the complete report.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/shown_name.h"
#include "testing/scan_test_support.h"
#include "testing/test_support.h"
#include "text/text.h"

namespace varnox {
namespace {

using testing::PtySession;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr int kDirs = 16;
constexpr int kFilesPerDir = 150;
constexpr int kFiles = kDirs * kFilesPerDir;

// The file lines of a log (everything between the scan's start line and the
// statistics), with the copy's own path replaced.
std::vector<std::string> FileLines(const std::string& log, const std::string& tree) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  bool in_scan = false;
  while (std::getline(in, line)) {
    if (line.starts_with("| Scanning \"")) {
      in_scan = true;
      continue;
    }
    if (line.starts_with("----=[ Statistics")) break;
    if (!in_scan) continue;
    for (std::size_t at; (at = line.find(tree)) != std::string::npos;) line.replace(at, tree.size(), "<tree>");
    lines.push_back(line);
  }
  return lines;
}

// The number in a statistics line (its thousands are grouped with dots).
long StatCount(const std::string& out, const std::string& label) {
  std::string line = testing::StatLine(out, label);
  std::size_t at = line.find_first_of("0123456789");
  if (at == std::string::npos) return -1;
  std::string digits;
  for (; at < line.size() && (line[at] == '.' || (line[at] >= '0' && line[at] <= '9')); ++at)
    if (line[at] != '.') digits += line[at];
  return std::stol(digits);
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// File n of the tree, below its root.
std::string FileName(int n) {
  char name[96];
  std::snprintf(name, sizeof name, "/d%d/a_long_file_name_that_fills_the_progress_line_%04d.com",
                n / kFilesPerDir, n);
  return name;
}

enum class StopBy { kKey, kSigint };

// Where the stop is sent: at once, after a few findings, well into the scan.
constexpr std::size_t kPressAfter[] = {0, 60, 400};

// A tree of long-named files, every seventh a finding, copied afresh for
// every run as -del erases the findings. The progress line of each file fills
// most of a terminal line, so the whole scan writes far more than a
// pseudo-terminal holds: while the test does not read, the program waits in
// the middle of the scan, and the stop reaches it there.
class ParallelScanStop : public ::testing::Test {
 protected:
  std::string MakeTree(const std::string& name) {
    std::string t = dir_.Mkdir(name);
    for (int d = 0; d < kDirs; ++d) {
      for (int k = 0; k < kFilesPerDir; ++k) {
        int n = d * kFilesPerDir + k;
        dir_.Write(name + FileName(n), n % 7 == 3 ? testing::Int26ComBytes() : std::string(50 + n % 30, 'x'));
      }
    }
    return t;
  }

  std::vector<std::string> Args(const std::string& tree, const std::string& log, int threads) {
    return {tree, "-logall", "-del", "-log=" + log, "-threads=" + std::to_string(threads)};
  }

  // The log of a complete run with one thread, on a copy of its own.
  std::vector<std::string> CompleteLog() {
    std::string t = MakeTree("full_00");
    std::string log = dir_ / "full_00.log";
    RunOptions o = testing::ScanRunOptions(dir_);
    o.timeout_seconds = 60;
    RunResult r = testing::Run(Args(t, log, 1), o);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    return FileLines(ReadFile(log), t);
  }

  // Stops a run on a terminal once the progress line of the complete log's
  // file number press_after was read, and checks it against that log.
  void StopAndCheck(int threads, int run, StopBy by, std::size_t press_after,
                    const std::vector<std::string>& complete) {
    SCOPED_TRACE(std::to_string(threads) + " threads, run " + std::to_string(run) +
                 (by == StopBy::kKey ? ", key" : ", SIGINT") + " after file " +
                 std::to_string(press_after));
    std::string name = "t" + std::to_string(threads) + "_" + std::to_string(10 + run);
    std::string t = MakeTree(name);
    std::string log = dir_ / (name + ".log");
    std::string mark;
    for (std::size_t i = 0, files = 0; i < complete.size() && mark.empty(); ++i) {
      std::size_t tab = complete[i].find('\t');
      if (tab != std::string::npos && files++ == press_after)
        mark = ShortenPath(ShownName(t + complete[i].substr(6, tab - 6)), 77).str() + "  ";
    }
    ASSERT_FALSE(mark.empty());
    RunOptions o = testing::ScanRunOptions(dir_);
    o.env = {"NO_COLOR=1"};
    PtySession s(Args(t, log, threads), o);
    ASSERT_TRUE(s.ReadUntil("\x1b[6n"));
    s.Send("\x1b[1;1R");
    // The scan has begun and takes keys.
    ASSERT_TRUE(s.ReadUntil(mark)) << s.out();
    if (by == StopBy::kKey) {
      s.Send("x");
      // Nothing is read until the program can see the key (or has taken it
      // already, having stopped): with its progress lines unread it cannot
      // get far meanwhile.
      s.WaitInputQueued(1000);
    } else {
      ::kill(s.pid(), SIGINT);
    }
    int exit_code = s.Wait();
    const std::string& out = s.out();

    std::vector<std::string> lines = FileLines(ReadFile(log), t);
    // The stopped log is a prefix of the complete one, and a true one.
    ASSERT_LT(lines.size(), complete.size()) << out;
    ASSERT_GT(lines.size(), press_after) << out;
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], complete[i]) << "line " << i;
    // The complete log's next line is a file's own line, not the removal
    // note of the last file reported.
    ASSERT_FALSE(complete[lines.size()].starts_with(" Removed: ")) << complete[lines.size()];

    std::vector<std::string> reported, found;
    long removed = 0;
    for (const std::string& line : lines) {
      std::size_t tab = line.find('\t');
      if (tab != std::string::npos) {
        std::string path = t + line.substr(6, tab - 6);  // after "<tree>"
        reported.push_back(path);
        if (line.substr(tab + 1) != "- OK? -") found.push_back(path);
      } else if (line.starts_with(" Removed: ")) {
        ++removed;
      } else {
        ADD_FAILURE() << "unexpected log line: " << line;
      }
    }

    // Statistics follow and count exactly the files reported.
    const std::string stop_line = by == StopBy::kKey
                                      ? "| Scan stopped by a key press: not every file was examined."
                                      : "| Scan stopped by a key press or Ctrl-C: not every file was examined.";
    EXPECT_NE(out.find(stop_line), std::string::npos) << out;
    EXPECT_EQ(StatCount(out, "Files checked"), static_cast<long>(reported.size())) << out;
    EXPECT_EQ(StatCount(out, "Suspicious files"), static_cast<long>(found.size())) << out;
    EXPECT_EQ(StatCount(out, "Files cleaned/killed"), removed) << out;
    EXPECT_EQ(removed, static_cast<long>(found.size()));
    EXPECT_EQ(exit_code, found.empty() ? 3 : 5) << out;

    // The console showed the files reported and no other: every progress
    // line in order, and a finding line for each finding only.
    std::vector<std::string> progress;
    std::string plain = std::regex_replace(out, std::regex("\x1b\\[K"), "");
    std::regex shown("([^\r\n]*?)  \r");
    for (std::sregex_iterator it(plain.begin(), plain.end(), shown), end; it != end; ++it)
      progress.push_back((*it)[1].str());
    ASSERT_EQ(progress.size(), reported.size()) << out;
    for (std::size_t i = 0; i < reported.size(); ++i)
      ASSERT_EQ(progress[i], ShortenPath(ShownName(reported[i]), 77).str()) << i;
    EXPECT_EQ(Occurrences(out, testing::kInt26Verdict), found.size()) << out;
    for (const std::string& path : found)
      EXPECT_NE(out.find(ShortenPath(ShownName(path), 45).str()), std::string::npos) << path;

    // Only the findings reported were erased; every later file is still there.
    std::set<std::string> was_reported(reported.begin(), reported.end());
    for (int n = 0; n < kFiles; ++n) {
      std::string path = t + FileName(n);
      bool erased = n % 7 == 3 && was_reported.count(path) != 0;
      EXPECT_EQ(std::filesystem::exists(path), !erased) << path;
    }
  }

  TempDir dir_;
};

TEST_F(ParallelScanStop, KeyPressStopsEveryThreadCountAtAReportedPrefix) {
  std::vector<std::string> complete = CompleteLog();
  ASSERT_EQ(complete.size(), static_cast<std::size_t>(kFiles + (kFiles + 3) / 7)) << "one line per file and removal";
  const int threads[] = {1, 2, 4, 2, 4, 1};
  for (int run = 0; run < 6; ++run) StopAndCheck(threads[run], run, StopBy::kKey, kPressAfter[run % 3], complete);
}

TEST_F(ParallelScanStop, SigintStopsEveryThreadCountAtAReportedPrefix) {
  std::vector<std::string> complete = CompleteLog();
  const int threads[] = {1, 2, 4};
  for (int run = 0; run < 3; ++run)
    StopAndCheck(threads[run], run, StopBy::kSigint, kPressAfter[(run + 1) % 3], complete);
}

}  // namespace
}  // namespace varnox
