// The three scan targets, unit-tested in the process where that shows a
// rule best, and run end to end through the real program over real trees.
#include "cli/walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "report/shown_name.h"
#include "testing/scan_test_support.h"
#include "testing/archives.h"

namespace varnox {
namespace {

using testing::CorruptComBytes;
using testing::Int26ComBytes;
using testing::FilesCheckedLine;
using testing::NoteFor;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// The program over args, stopped after 20 seconds should it ever wait; the log
// (with -logall) names every file handed to the pipeline.
struct Scan {
  RunResult result;
  std::vector<std::string> log;  // log lines between the header and the statistics
};

Scan RunScan(const TempDir& dir, std::vector<std::string> args, bool as_nobody = false) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.as_nobody = as_nobody;
  std::string log = dir / "scan.log";
  ::unlink(log.c_str());
  if (as_nobody) ::chmod(dir.path().c_str(), 0777);  // for the log
  args.push_back("-stdout");
  args.push_back("-log=" + log);
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  Scan s;
  s.result = testing::Run(args, o);
  std::string text = ReadFile(log);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (line.find('\t') != std::string::npos || line.rfind(" Removed: ", 0) == 0 ||
        line.rfind(" ERROR: ", 0) == 0 || line.rfind("Error - ", 0) == 0)
      s.log.push_back(line);
    begin = end + 1;
  }
  return s;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Ok(const std::string& path) { return path + "\t- OK? -"; }

TEST(Walk, SpecialFilesAreCountedNeverOpenedAndNeverWaitedFor) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a.com", CorruptComBytes());
  dir.Write("tree/sub/b.txt", std::string(100, 'b'));
  ASSERT_EQ(::mkfifo((t + "/fifo.com").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string sock_path = t + "/sock";
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::mknod((t + "/tty.com").c_str(), S_IFCHR | 0666, makedev(5, 0)), 0);  // /dev/tty
  ASSERT_EQ(::symlink("/dev/zero", (t + "/zero.exe").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (t + "/dangling.exe").c_str()), 0);

  Scan s = RunScan(dir, {t, "-logall"});
  ::close(sock);
  EXPECT_EQ(s.result.exit_code, 5) << s.result.out;
  // a.com, b.txt, the pipe, the socket, the device and the link to one;
  // the dangling link is not listed.
  EXPECT_NE(s.result.out.find(FilesCheckedLine(6, "  0")), std::string::npos) << s.result.out;
  for (const char* name : {"/fifo.com", "/sock", "/tty.com", "/zero.exe", "/sub/b.txt"})
    EXPECT_TRUE(Has(s.log, Ok(t + name))) << name;
  EXPECT_TRUE(Has(s.log, t + "/a.com\t" + NoteFor(40)));
  EXPECT_EQ(s.log.size(), 6u);
}

// Names reach the engines as they are; the log shows control bytes escaped.
TEST(Walk, NamesWithSpacesNewlinesAndHighBytesArePassedAsTheyAre) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::vector<std::string> names = {"with space.com", "new\nline.com", "\xe4\xf6\xfc\x81.com",
                                    " lead", ".hidden.com"};
  for (const std::string& n : names) dir.Write("tree/" + n, CorruptComBytes());
  Scan s = RunScan(dir, {t});
  EXPECT_EQ(s.result.exit_code, 5);
  std::string log = ReadFile(dir / "scan.log");
  for (const std::string& n : names)
    EXPECT_NE(log.find(ShownName(t + "/" + n) + "\t" + NoteFor(40) + "\n"), std::string::npos) << n;
  EXPECT_NE(log.find(t + "/new\\nline.com\t"), std::string::npos);
}

TEST(Walk, LinkCyclesAreWalkedOnce) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/f", "small");
  dir.Write("tree/sub/g", "small");
  ASSERT_EQ(::symlink(".", (t + "/self").c_str()), 0);
  ASSERT_EQ(::symlink("..", (t + "/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("../sub", (t + "/sub/again").c_str()), 0);
  Scan s = RunScan(dir, {t, "-logall"});
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_NE(s.result.out.find(FilesCheckedLine(2, "  0")), std::string::npos) << s.result.out;
  EXPECT_TRUE(Has(s.log, Ok(t + "/f")));
  EXPECT_TRUE(Has(s.log, Ok(t + "/sub/g")));
  EXPECT_EQ(s.result.out.find("Error - Path to long: "), std::string::npos);
}

TEST(Walk, LinkWebsDoNotMultiplyTheWalk) {
  // Like /sys: every directory holds two links back to the one above it,
  // which without cycle detection doubles the walk at every level.
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  for (const char* d : {"a", "b"}) {
    dir.Write(std::string("tree/") + d + "/file", "small");
    ASSERT_EQ(::symlink("..", (t + "/" + d + "/up").c_str()), 0);
  }
  Scan s = RunScan(dir, {t, "-logall"});
  EXPECT_EQ(s.result.exit_code, 0) << "timed out?";
  EXPECT_NE(s.result.out.find(FilesCheckedLine(2, "  0")), std::string::npos) << s.result.out;
}

// A link to a directory outside the walk is followed like any directory.
TEST(Walk, LinksToOtherDirectoriesAreFollowed) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("outside/x", "small");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (t + "/link").c_str()), 0);
  // A link to a sibling reaches the same files: they are examined once,
  // under whichever name the listing gives first.
  dir.Write("tree/real/y", "small");
  ASSERT_EQ(::symlink("real", (t + "/alias").c_str()), 0);
  Scan s = RunScan(dir, {t, "-logall"});
  EXPECT_TRUE(Has(s.log, Ok(t + "/link/x")));
  EXPECT_NE(Has(s.log, Ok(t + "/real/y")), Has(s.log, Ok(t + "/alias/y")));
  EXPECT_NE(s.result.out.find(FilesCheckedLine(2, "  0")), std::string::npos) << s.result.out;
}

TEST(Walk, LongPathsDirectoriesStopFilesPassWhole) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  // A directory whose path is 255 bytes is walked; its child of 256+ is not.
  std::string d = t;
  while (d.size() + 101 <= 255) d += "/" + std::string(100, 'd');
  d += "/" + std::string(255 - d.size() - 1, 'e');
  ASSERT_EQ(d.size(), 255u);
  std::filesystem::create_directories(d + "/deeper");
  std::string file = d + "/" + std::string(200, 'f') + ".com";
  std::ofstream(file, std::ios::binary) << CorruptComBytes();
  std::ofstream(d + "/deeper/never.com", std::ios::binary) << CorruptComBytes();
  Scan s = RunScan(dir, {t});
  EXPECT_EQ(s.result.exit_code, 5);
  std::string log = ReadFile(dir / "scan.log");
  EXPECT_NE(log.find(file + "\t" + NoteFor(40) + "\n"), std::string::npos);
  EXPECT_EQ(log.find("never.com"), std::string::npos);
  // The report line is cut at 255 bytes; the path in it starts whole.
  EXPECT_NE(log.find("Error - Path to long: " + d.substr(0, 233) + "\n"), std::string::npos);
}

TEST(Walk, ThousandsOfFiles) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  const int kDirs = 30, kFiles = 100;
  for (int i = 0; i < kDirs; ++i) {
    std::string sub = dir.Mkdir("tree/d" + std::to_string(i));
    for (int j = 0; j < kFiles; ++j)
      std::ofstream(sub + "/f" + std::to_string(j) + ".txt") << "clean text file " << j;
  }
  Scan s = RunScan(dir, {t});
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_NE(s.result.out.find(FilesCheckedLine(kDirs * kFiles, "  0")), std::string::npos);
}

TEST(Walk, UnprivilegedUserSkipsWhatItMayNotEnterOrRead) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string closed = dir.Mkdir("tree/closed");
  dir.Write("tree/closed/inside.com", CorruptComBytes());
  ::chmod(closed.c_str(), 0700);  // root's; nobody cannot enter
  std::string secret = dir.Write("tree/secret.com", CorruptComBytes());
  ::chmod(secret.c_str(), 0600);
  std::string listless = dir.Mkdir("tree/listless");  // enterable, not listable
  dir.Write("tree/listless/hidden.com", CorruptComBytes());
  ::chmod(listless.c_str(), 0711);
  dir.Write("tree/open.com", CorruptComBytes());

  Scan quiet = RunScan(dir, {t}, /*as_nobody=*/true);
  ASSERT_NE(quiet.result.exit_code, 125) << "could not switch to the unprivileged user";
  EXPECT_EQ(quiet.result.exit_code, 5) << quiet.result.out;
  EXPECT_EQ(quiet.result.out.find("Can not chdir"), std::string::npos);
  // secret.com and open.com are counted; only open.com could be read. What
  // could not be read or entered says so: it was not examined.
  EXPECT_NE(quiet.result.out.find(FilesCheckedLine(2, "  0")), std::string::npos);
  std::string log = ReadFile(dir / "scan.log");
  EXPECT_NE(log.find(t + "/open.com\t"), std::string::npos);
  EXPECT_NE(log.find(secret + "\tNot examined: Permission denied\n"), std::string::npos) << log;
  EXPECT_NE(log.find(closed + "\tNot examined: Permission denied\n"), std::string::npos) << log;
  EXPECT_NE(log.find(listless + "\tNot examined: Permission denied\n"), std::string::npos) << log;
  EXPECT_NE(quiet.result.out.find("| Files not examined .......................          3"),
            std::string::npos) << quiet.result.out;

  Scan loud = RunScan(dir, {t, "-cde"}, true);
  EXPECT_NE(loud.result.out.find("Error - Can not chdir to " + closed + "!\n"), std::string::npos);
  EXPECT_TRUE(Has(loud.log, "Error - Can not chdir to " + closed + "!"));
}

TEST(Walk, DeleteThatIsRefusedIsOnlyLogged) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string file = dir.Write("tree/a.com", Int26ComBytes());
  ::chmod(t.c_str(), 0755);  // nobody may not remove entries here
  Scan s = RunScan(dir, {t, "-del"}, true);
  ASSERT_NE(s.result.exit_code, 125);
  EXPECT_EQ(s.result.exit_code, 5);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(Has(s.log, " ERROR: Can not remove: " + file));
  EXPECT_EQ(s.result.out.find("remove"), std::string::npos);
  EXPECT_NE(testing::StatLine(s.result.out, "Files cleaned").find("0         (0.0%)"),
            std::string::npos);

  Scan root = RunScan(dir, {t, "-del"});
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(Has(root.log, " Removed: " + file));
  EXPECT_NE(testing::StatLine(root.result.out, "Files cleaned").find("1         (100.0%)"),
            std::string::npos);
}

TEST(Walk, SparseFileOverFourGiBCountsInTheStatistics) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string f = dir.Write("tree/huge.dat", "x");
  ASSERT_EQ(::truncate(f.c_str(), std::int64_t{5} << 30), 0);
  Scan s = RunScan(dir, {t, "-logall"});
  EXPECT_EQ(s.result.exit_code, 0);
  EXPECT_NE(s.result.out.find(FilesCheckedLine(1, "5.120")), std::string::npos) << s.result.out;
  EXPECT_TRUE(Has(s.log, Ok(f)));
}

// The root of the tree, in a child confined to the temporary directory.
TEST(Walk, RootSkipsItsProcOnly) {
  TempDir dir;
  dir.Write("proc/p.com", CorruptComBytes());
  dir.Write("bin/ls.com", CorruptComBytes());
  dir.Write("sub/proc/q.com", CorruptComBytes());
  std::string log = dir / "root.log";
  pid_t pid = ::fork();
  if (pid == 0) {
    SignatureSet no_files;
    no_files.Load(SignatureSet::Search{});  // the .com files of 40 bytes ask none
    testing::ScanHarness run(no_files);
    run.LogTo(log);
    run.options.log_all = true;
    if (::chroot(dir.path().c_str()) != 0 || ::chdir("/") != 0) ::_exit(3);
    std::freopen("/dev/null", "w", stdout);
    testing::HarnessSink sink(&run);
    Options none;
    WalkFilter filter(none);
    ScanTree("/", false, filter, sink);
    run.log.Close();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("//bin/ls.com\t" + NoteFor(40)), std::string::npos) << text;
  EXPECT_NE(text.find("//sub/proc/q.com\t"), std::string::npos);
  EXPECT_EQ(text.find("p.com"), std::string::npos);
}

// What the walk hands on, in order, and where the process stood each time;
// on_file runs after each file is recorded, on the walk's own thread.
class RecordingSink : public WalkSink {
 public:
  bool File(const std::string& path, std::int64_t, ListedAs, std::string_view,
            const std::shared_ptr<const OpenDirectory>&) override {
    files.push_back(path);
    char here[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/cwd", here, sizeof here);
    working_directories.emplace_back(here, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (on_file) on_file(path);
    return true;
  }
  void Error(WalkError, const std::string& path, int) override { errors.push_back(path); }
  void Skipped(const std::string&, std::int64_t, SkipReason) override {}

  std::function<void(const std::string&)> on_file;
  std::vector<std::string> files, errors, working_directories;
};

std::string WorkingDirectory() {
  char here[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/cwd", here, sizeof here);
  return n > 0 ? std::string(here, static_cast<std::size_t>(n)) : std::string();
}

// The walk reaches every level through descriptors: the process's working
// directory (which relative names of the run, and every other thread, rely
// on) stays where it was, however deep the tree.
TEST(Walk, TheWorkingDirectoryNeverChanges) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::vector<std::string> expected;
  std::string level = "tree";
  for (const char* name : {"one", "two", "three", "four", "five"}) {
    level += std::string("/") + name;
    expected.push_back(dir.Write(level + "/f.txt", "x"));
  }
  const std::string before = WorkingDirectory();
  ASSERT_FALSE(before.empty());
  RecordingSink sink;
  Options none;
  WalkFilter filter(none);
  EXPECT_TRUE(ScanTree(t, false, filter, sink));
  std::sort(sink.files.begin(), sink.files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sink.files, expected);
  EXPECT_TRUE(sink.errors.empty());
  for (const std::string& during : sink.working_directories) EXPECT_EQ(during, before);
  EXPECT_EQ(WorkingDirectory(), before);
}

// While the walk is inside tree/a/b, b is moved away and a link to a
// directory outside the tree put in its place. The rest of b is still
// walked, under the names the walk showed for it, and nothing of the link's
// target is reached: the walk never looks the path up again. The outside
// directory is marked as the run's own, so that the link itself, should
// the listing of a meet it, is not walked either; whatever of it still came
// through went by a path looked up again.
TEST(HostileTree, ADirectorySwappedForALinkMidWalkKeepsTheWalkInTheTree) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string b = dir.Mkdir("tree/a/b");
  std::vector<std::string> expected = {dir.Write("tree/a/b/c/in_c.txt", "c"),
                                       dir.Write("tree/a/b/d/in_d.txt", "d")};
  std::string outside = dir.Mkdir("outside");
  dir.Write("outside/c/outside.txt", "o");
  dir.Write("outside/d/outside.txt", "o");
  struct stat st;
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  RunIdentities identities;
  identities.AddOwn(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
  Options none;
  WalkFilter filter(none, &identities);

  RecordingSink sink;
  bool swapped = false;
  sink.on_file = [&](const std::string& path) {
    if (swapped || !path.starts_with(b + "/")) return;
    swapped = true;
    ASSERT_EQ(::rename(b.c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), b.c_str()), 0);
  };
  EXPECT_TRUE(ScanTree(t, false, filter, sink));
  ASSERT_TRUE(swapped);
  std::sort(sink.files.begin(), sink.files.end());
  EXPECT_EQ(sink.files, expected);
  EXPECT_TRUE(sink.errors.empty()) << sink.errors.front();
}

TEST(Mask, EntriesMatchingTheMask) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a.com", CorruptComBytes());
  dir.Write("tree/b.exe", CorruptComBytes());
  dir.Write("tree/dir.com/inner.com", CorruptComBytes());
  dir.Write("tree/sub/c.com", CorruptComBytes());

  // Relative to the start directory; a matching directory is handed over
  // like a file and not walked.
  RunOptions o = testing::ScanRunOptions(dir);
  o.cwd = t;
  o.env = {"PATH=" + dir.path() + ":" + std::getenv("PATH")};  // the signature files
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  RunResult r = testing::Run({"-file=*.com", "-stdout"}, o);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_NE(r.out.find(FilesCheckedLine(2, "  0")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a.com" + std::string(43, ' ') + NoteFor(40)), std::string::npos);
  EXPECT_EQ(r.out.find("inner.com"), std::string::npos);

  // A directory part is kept in front of each entry.
  Scan sub = RunScan(dir, {"-file=tree/sub/*.com", "-logall"});
  EXPECT_TRUE(Has(sub.log, "tree/sub/c.com\t" + NoteFor(40)));
  Scan absolute = RunScan(dir, {"-file=" + t + "/b.exe", "-logall"});
  EXPECT_TRUE(Has(absolute.log, t + "/b.exe\t" + NoteFor(40)));
  Scan none = RunScan(dir, {"-file=tree/*.zip", "-logall"});
  EXPECT_EQ(none.result.exit_code, 0);
  EXPECT_TRUE(none.log.empty());
}

TEST(List, EachLineWholeAndMissingOnesReported) {
  TempDir dir;
  std::string a = dir.Write("tree/a b.com", CorruptComBytes());
  std::string c = dir.Write("tree/c.com", CorruptComBytes());
  // CR LF ends a line; a lone CR belongs to the name; the last line end
  // starts no further line.
  dir.Write("list.txt", a + "\r\n" + "/nonexistent\n" + c + "\r" + "\n" + "tree/c.com\r.x\n");
  Scan s = RunScan(dir, {"-list=list.txt", "-logall"});
  EXPECT_EQ(s.result.exit_code, 5);
  EXPECT_TRUE(Has(s.log, a + "\t" + NoteFor(40)));
  EXPECT_TRUE(Has(s.log, c + "\t" + NoteFor(40)));
  EXPECT_NE(s.result.out.find("\n/List - Error: File problem with: /nonexistent\n"),
            std::string::npos);
  EXPECT_NE(s.result.out.find("\n/List - Error: File problem with: tree/c.com\\r.x\n"),
            std::string::npos);
  EXPECT_EQ(s.result.out.find("File problem with: \n"), std::string::npos);
  EXPECT_EQ(s.log.size(), 2u);
  // Not logged: the error line is a plain console line.
  EXPECT_EQ(ReadFile(dir / "scan.log").find("/List"), std::string::npos);
}

TEST(List, EmptyListIsOneEmptyLineAndAnUnreadableListIsFatal) {
  TempDir dir;
  dir.Write("empty.txt", "");
  Scan empty = RunScan(dir, {"-list=empty.txt"});
  EXPECT_EQ(empty.result.exit_code, 0);
  std::string out = empty.result.out;
  std::size_t first = out.find("/List - Error: File problem with: \n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("/List", first + 1), std::string::npos);

  dir.Mkdir("adir");
  Scan directory = RunScan(dir, {"-list=adir"});
  EXPECT_EQ(directory.result.exit_code, 8);
  EXPECT_NE(directory.result.out.find("File: adir not found or access denied!"), std::string::npos);

  std::string locked = dir.Write("locked.txt", "x\n");
  ::chmod(locked.c_str(), 0600);
  Scan unreadable = RunScan(dir, {"-list=locked.txt"}, true);
  ASSERT_NE(unreadable.result.exit_code, 125);
  EXPECT_EQ(unreadable.result.exit_code, 8);
}

// A key pressed at the console stops a deep walk; the statistics follow and
// say that the scan was stopped, and the exit code is not that of a complete
// clean scan.
TEST(WalkOnTerminal, KeyPressStopsTheWalk) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string d = t;
  const int kLevels = 40, kFiles = 150;
  for (int i = 0; i < kLevels; ++i) {
    d += "/l" + std::to_string(i);
    std::filesystem::create_directory(d);
    for (int j = 0; j < kFiles; ++j) std::ofstream(d + "/f" + std::to_string(j)) << "text";
  }
  RunOptions o = testing::ScanRunOptions(dir);
  o.env = {"NO_COLOR=1"};
  testing::PtySession s({t}, o);
  ASSERT_TRUE(s.ReadUntil("\x1b[6n"));
  s.Send("\x1b[1;1R");
  ASSERT_TRUE(s.ReadUntil("/l3/"));
  s.Send("x");
  EXPECT_EQ(s.Wait(), 3);
  std::string checked = testing::StatLine(s.out(), "Files checked");
  ASSERT_FALSE(checked.empty()) << s.out();
  std::string digits;
  for (char ch : checked.substr(40))
    if (ch >= '0' && ch <= '9') digits += ch;
  // The MB column adds a trailing 0.
  long files = std::stol(digits.substr(0, digits.size() - 1));
  EXPECT_GT(files, 0);
  EXPECT_LT(files, kLevels * kFiles);
  EXPECT_NE(s.out().find("| Scan stopped by a key press: not every file was examined.\r\n----=[ "
                         "Scanning finished! Have a virus free time!"),
            std::string::npos)
      << s.out();
}

// A finding reached through a link to a directory outside the tree is
// reported but stays; a link to a file loses only the link; a file named
// directly by a list may lie anywhere.
TEST(HostileTree, DeleteNeverErasesOutsideTheTree) {
  TempDir dir;
  std::string t = dir.Mkdir("d");
  std::string victim = dir.Write("outside/dir/victim.com", Int26ComBytes());
  std::string target = dir.Write("outside/file.com", Int26ComBytes());
  std::string own = dir.Write("d/own.com", Int26ComBytes());
  ASSERT_EQ(::symlink((dir / "outside/dir").c_str(), (t + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (t + "/filelink.com").c_str()), 0);

  Scan s = RunScan(dir, {t, "-del"});
  EXPECT_EQ(s.result.exit_code, 5) << s.result.out;
  EXPECT_TRUE(std::filesystem::exists(victim));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t + "/filelink.com")));
  std::string via_link = t + "/dirlink/victim.com";
  EXPECT_TRUE(Has(s.log, via_link + "\tOne_Half.Int26 Trojan"));
  EXPECT_NE(s.result.out.find(" Not removed, it lies outside the scanned tree: " + via_link + "\n"),
            std::string::npos)
      << s.result.out;
  EXPECT_NE(testing::StatLine(s.result.out, "Suspicious files").find("3"), std::string::npos);
  EXPECT_NE(testing::StatLine(s.result.out, "Files cleaned").find("2 "), std::string::npos);

  dir.Write("list.txt", victim + "\n");
  Scan listed = RunScan(dir, {"-list=list.txt", "-del"});
  EXPECT_EQ(listed.result.exit_code, 5);
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_TRUE(Has(listed.log, " Removed: " + victim));
}

// A note says a header describes no DOS program (PE and EFI images carry
// such headers); it names no malware, so -del keeps the file.
TEST(HostileTree, DeleteNeverErasesForANote) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string efi = dir.Write("tree/boot.efi.com", CorruptComBytes());
  Scan s = RunScan(dir, {t, "-del"});
  EXPECT_EQ(s.result.exit_code, 5);
  EXPECT_TRUE(std::filesystem::exists(efi));
  EXPECT_TRUE(Has(s.log, efi + "\t" + NoteFor(40)));
  for (const std::string& line : s.log) EXPECT_EQ(line.find("emove"), std::string::npos) << line;
}

// /proc reached through a link would walk every process's root directory.
TEST(HostileTree, PseudoFileSystemsAreNeverWalked) {
  TempDir dir;
  std::string t = dir.Mkdir("pr");
  dir.Write("pr/a.com", CorruptComBytes());
  ASSERT_EQ(::symlink("/proc", (t + "/p").c_str()), 0);
  ASSERT_EQ(::symlink("/sys", (t + "/s").c_str()), 0);
  Scan s = RunScan(dir, {t, "-all", "-logall"});
  EXPECT_EQ(s.result.exit_code, 5) << s.result.out;  // not 124: the walk ended
  ASSERT_EQ(s.log.size(), 1u) << s.log.size();
  EXPECT_EQ(s.log[0], t + "/a.com\t" + NoteFor(40));

  Scan direct = RunScan(dir, {"/proc/self", "-logall"});
  EXPECT_EQ(direct.result.exit_code, 0);
  EXPECT_TRUE(direct.log.empty());
}

// Files are swapped with FIFOs again and again while scans run: every
// engine reads the one descriptor that was checked, so no scan waits for a
// writer that never comes.
TEST(HostileTree, FileSwappedForAFifoNeverHangsTheScan) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  constexpr int kPairs = 20;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    std::string n = std::to_string(i);
    std::string bat = dir.Write("tree/x" + n + ".bat", "@echo off\r\necho hello there, nothing to see here\r\n");
    std::string fifo = t + "/y" + n + ".bat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    pairs.emplace_back(bat, fifo);
  }
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop)
      for (const auto& [a, b] : pairs)
        ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */);
  });
  for (int run = 0; run < 15; ++run) {
    Scan s = RunScan(dir, {t, "-all"});
    if (s.result.exit_code != 0) {
      ADD_FAILURE() << "run " << run << " exit " << s.result.exit_code << "\n" << s.result.out;
      break;
    }
  }
  stop = true;
  swapper.join();
}

// Control bytes in a name are shown as escapes: the terminal's title and
// screen stay untouched, and no name can start a line of its own in the log.
TEST(HostileTree, NamesCannotDriveTheTerminalNorForgeALogLine) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a\x1b]0;OWNED\x07\x1b[2J.txt", "plain text");
  std::string forged = dir.Write("tree/evil.com\tVirus\n Removed: thesis.doc", Int26ComBytes());
  testing::RunOptions o = testing::ScanRunOptions(dir);
  testing::PtySession pty({t, "-log=" + (dir / "scan.log")}, o);
  EXPECT_EQ(pty.Wait(), 5) << pty.out();
  EXPECT_EQ(pty.out().find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(pty.out().find("\x1b[2J"), std::string::npos);
  EXPECT_NE(pty.out().find("a\\x1b]0;OWNED\\x07\\x1b[2J.txt"), std::string::npos) << pty.out();
  std::string log = ReadFile(dir / "scan.log");
  EXPECT_EQ(log.find("\n Removed: thesis.doc"), std::string::npos);
  EXPECT_NE(log.find(t + "/evil.com\\tVirus\\n Removed: thesis.doc\tOne_Half.Int26 Trojan\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::filesystem::exists(forged));
}


// A log that is no regular file is refused at once, like one that cannot be
// opened; none of them may block the start.
TEST(HostileTree, LogMustBeARegularFile) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string fifo = dir / "log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = VARNOX_BINARY;
  o.timeout_seconds = 20;
  for (const std::string& log : {fifo, std::string("/dev/full"), std::string("/dev/null")}) {
    RunResult r = testing::Run({t, "-log=" + log}, o);
    EXPECT_EQ(r.exit_code, 8) << log << "\n" << r.out;
    EXPECT_NE(r.out.find("File: " + log + " not found or access denied!"), std::string::npos) << r.out;
  }
}

// A log that stops taking lines (here: the file size limit) is reported once,
// the scan and its statistics go on, and the run ends with exit 8.
TEST(HostileTree, LogWriteErrorIsReportedAndEndsWithExit8) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  for (int i = 0; i < 60; ++i) dir.Write("tree/file" + std::to_string(i) + ".com", CorruptComBytes());
  std::string log = dir / "scan.log";
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  RunResult r = testing::Run({"-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\" 2>&1", VARNOX_BINARY,
                              t, "-log=" + log, "-logall"},
                             o);
  EXPECT_EQ(r.exit_code, 8) << r.out;
  const std::string message = "Error - Can not write to the log file " + log + "!\n";
  std::size_t first = r.out.find(message);
  ASSERT_NE(first, std::string::npos) << r.out;
  std::size_t second = r.out.find(message, first + 1);
  EXPECT_NE(second, std::string::npos);  // the console and standard error
  EXPECT_EQ(r.out.find(message, second + 1), std::string::npos);  // once each
  EXPECT_NE(r.out.find(FilesCheckedLine(60, "  0")), std::string::npos) << r.out;
}

// The walk keeps the files it opened while listing open until they are
// scanned; under a small descriptor limit and a wide window (8 threads, 512
// entries) it keeps no more than half of them, so that every file is still
// opened and examined, and the log still written.
TEST(HostileTree, FewDescriptorsStillExamineEveryFile) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  for (int i = 0; i < 300; ++i)
    dir.Write("tree/d" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".txt",
              std::string(100 + i, 'a' + i % 26));
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  for (const char* threads : {"-threads=1", "-threads=8"}) {
    std::string log = dir / (std::string("scan") + threads + ".log");
    RunResult r = testing::Run({"-c", "ulimit -n 40; exec \"$0\" \"$@\" 2>&1", VARNOX_BINARY, t,
                                "-log=" + log, "-logall", threads},
                               o);
    EXPECT_EQ(r.exit_code, 0) << threads << "\n" << r.out;
    std::string text = ReadFile(log);
    std::size_t clean = 0;
    for (std::size_t at = text.find("\t- OK? -"); at != std::string::npos; at = text.find("\t- OK? -", at + 1))
      ++clean;
    EXPECT_EQ(clean, 300u) << threads << "\n" << text;
    EXPECT_EQ(text.find("Not examined"), std::string::npos) << threads << "\n" << text;
  }
}

// Each entry waiting in the window may hold its directory open, and a deep
// window over a tree of many small directories would hold more of them than
// the process may have: the window keeps to a quarter of the descriptors.
TEST(HostileTree, ManyDirectoriesUnderFewDescriptorsStillExamineEveryFile) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  // Each file an archive of many small members: the scanners are slower
  // than the walk, so the window fills with entries waiting to be scanned.
  std::vector<container::testing::TestEntry> members;
  for (int m = 0; m < 300; ++m) members.push_back({"m" + std::to_string(m) + ".txt", "just some text"});
  const std::string zip = container::testing::MakeArchive("zip", members, {}, "zip:compression=store");
  constexpr int kDirectories = 1500;
  for (int i = 0; i < kDirectories; ++i) dir.Write("tree/d" + std::to_string(i) + "/file.zip", zip);
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  std::string log = dir / "scan.log";
  RunResult r = testing::Run({"-c", "ulimit -n 256; exec \"$0\" \"$@\" 2>&1", VARNOX_BINARY, t,
                              "-log=" + log, "-logall", "-threads=2"},
                             o);
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(0, 4000);
  std::string text = ReadFile(log);
  std::size_t clean = 0;
  for (std::size_t at = text.find("\t- OK? -"); at != std::string::npos; at = text.find("\t- OK? -", at + 1))
    ++clean;
  EXPECT_EQ(clean, static_cast<std::size_t>(kDirectories) * (1 + members.size()));
  EXPECT_EQ(text.find("Not examined"), std::string::npos) << text.substr(0, 4000);
}

}  // namespace
}  // namespace varnox
