// The log and the JSON report as files of the program's own: links, pipes and devices under their names, and writes that fail.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CorruptComBytes;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The program under a guard: a start that waits on a pipe for ever is
// killed, and shows as exit 124 instead of a test that never ends.
RunResult RunGuarded(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.timeout_seconds = 60;
  return testing::Run(args, o);
}

// The program run by a shell, with standard error on the same pipe as the
// console: a report of a failed write shows up twice, once from each.
RunResult Shell(const TempDir& dir, const std::string& command) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  return testing::Run({"-c", "V='" + testing::ProgramUnderTest() + "'; " + command}, o);
}

// A name planted where the report file goes, for either report.
struct Planted {
  const char* what;
  std::function<void(const TempDir&, const std::string&)> plant;
};

const Planted kPlanted[] = {
    {"a link to a file of somebody else's",
     [](const TempDir& dir, const std::string& name) {
       ASSERT_EQ(::symlink((dir / "victim").c_str(), name.c_str()), 0);
     }},
    {"a dangling link",
     [](const TempDir& dir, const std::string& name) {
       ASSERT_EQ(::symlink((dir / "created-through-the-link").c_str(), name.c_str()), 0);
     }},
    {"a pipe without a reader",
     [](const TempDir&, const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }},
    {"a device",
     [](const TempDir&, const std::string& name) {
       ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // /dev/null
     }},
};

// Every kind of planted name ends the start with the fatal report and exit
// 8, before anything is written through it: the victim keeps its bytes and
// a dangling link's target is not made.
TEST(ReportFiles, PlantedNamesAreRefusedForBothReports) {
  struct Report {
    const char* name;                // where it is planted, below the run's directory
    std::vector<std::string> args;   // the switch, with the full name where it takes one
    std::string shown;               // the name in the fatal report
  };
  for (const Planted& planted : kPlanted) {
    TempDir dir;
    const std::vector<Report> reports = {
        {"out.json", {"-json=" + (dir / "out.json")}, dir / "out.json"},
        {"named.log", {"-log=" + (dir / "named.log")}, dir / "named.log"},
        {"varnox.log", {"-log"}, "./varnox.log"},  // the default log in the current directory
    };
    std::string t = dir.Mkdir("tree");
    dir.Write("tree/a.com", CorruptComBytes());
    for (const Report& report : reports) {
      SCOPED_TRACE(std::string(report.name) + " is " + planted.what);
      dir.Write("victim", "kept\n");
      std::string name = dir / report.name;
      planted.plant(dir, name);
      std::vector<std::string> args = {t};
      args.insert(args.end(), report.args.begin(), report.args.end());
      RunResult r = RunGuarded(dir, args);
      EXPECT_EQ(r.exit_code, 8) << r.out;
      EXPECT_NE(r.out.find("----=[ Fatal Error - Aborting ]=-"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("File: " + report.shown + " not found or access denied!"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(ReadFile(dir / "victim"), "kept\n");
      struct stat st;
      EXPECT_NE(::lstat((dir / "created-through-the-link").c_str(), &st), 0);
      ::unlink((dir / "created-through-the-link").c_str());
      EXPECT_EQ(::unlink(name.c_str()), 0);
    }
  }
}

// A pipe that has a reader is no file either: nothing reaches the reader.
TEST(ReportFiles, JsonIntoAPipeWithAReaderIsRefused) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a.com", CorruptComBytes());
  std::string fifo = dir / "out.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult r = RunGuarded(dir, {t, "-json=" + fifo});
  EXPECT_EQ(r.exit_code, 8) << r.out;
  EXPECT_NE(r.out.find("File: " + fifo + " not found or access denied!"), std::string::npos);
  char buf[256];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);  // no writer left anything
  ::close(reader);
}

// An existing JSON file is the one regular file that is rewritten: what it
// held before is gone, the new report is all that is in it.
TEST(ReportFiles, ExistingJsonFileIsEmptiedAndRewritten) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a.com", CorruptComBytes());
  std::string json = dir.Write("out.json", std::string(100000, 'o') + "\n");
  RunResult r = RunGuarded(dir, {t, "-json=" + json});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  std::string text = ReadFile(json);
  EXPECT_EQ(text.find('o' + std::string(10, 'o')), std::string::npos);
  EXPECT_EQ(text.rfind("{\"kind\":", 0), 0u) << text;
  EXPECT_EQ(Count(text, "\n"), 2u);
  EXPECT_NE(text.find("{\"kind\":\"totals\","), std::string::npos);
}

// A tmpfs that is full from the start, mounted for one test.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& where) : where_(where) {
    if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
      error_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    int fd = ::open((where + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    char block[4096] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

// A JSON report that cannot take its lines is reported on the console and
// on standard error, once each, and the run ends with exit 8; the log keeps
// its own report of the same kind. Each way is one the program cannot
// prevent: a full device, the file size limit (with SIGXFSZ at its default:
// the program itself must keep it from killing), a full file system.
TEST(ReportFiles, FailedReportWritesAreReportedOnceAndEndWithEight) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  for (int i = 0; i < 60; ++i) dir.Write("tree/file" + std::to_string(i) + ".com", CorruptComBytes());
  dir.Mkdir("full");
  FullFileSystem full(dir / "full");
  const std::string json = dir / "out.json";
  const std::string on_full = dir / "full/out.json";
  const std::string log = dir / "scan.log";
  struct Way {
    std::string what;
    std::string command;   // the shell's; "$V" is the program
    std::string message;
    std::size_t times;     // the console's copy is lost with the JSON on standard output
  } ways[] = {
      {"standard output is /dev/full", "exec \"$V\" '" + t + "' -json 2>&1 >/dev/full",
       "Error - Can not write the JSON report to standard output!\n", 1},
      {"the file size limit on the JSON file",
       "ulimit -f 2; exec \"$V\" '" + t + "' -json='" + json + "' 2>&1",
       "Error - Can not write to the JSON file " + json + "!\n", 2},
      {"the file size limit on the log",
       "ulimit -f 2; exec \"$V\" '" + t + "' -log='" + log + "' -logall 2>&1",
       "Error - Can not write to the log file " + log + "!\n", 2},
      {"a full file system", "exec \"$V\" '" + t + "' -json='" + on_full + "' 2>&1",
       "Error - Can not write to the JSON file " + on_full + "!\n", 2},
  };
  // The shell and the program start with SIGXFSZ at its default action, as
  // from a login shell (a signal ignored on entry stays ignored in sh).
  std::signal(SIGXFSZ, SIG_DFL);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    if (way.what == "a full file system" && !full.mounted())
      GTEST_SKIP() << "no tmpfs can be mounted here (" << full.error() << ")";
    RunResult r = Shell(dir, way.command);
    EXPECT_EQ(r.exit_code, 8) << r.out;
    EXPECT_EQ(Count(r.out, way.message), way.times) << r.out;
    if (way.times == 2) {  // the run went on to its statistics
      EXPECT_NE(r.out.find(testing::FilesCheckedLine(60, "  0")), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace varnox
