// Erasing and moving findings on hostile trees: names swapped for FIFOs,
// links and other files, links planted in the quarantine, sparse files, a
// file-size limit, a full file system and a kill during a copy to another
// file system. Run end to end through the program, and through the disposer
// itself where a swap has to fall between the scan and the disposal.
#include "report/disposal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scanner/file_scanner.h"
#include "report/json_text.h"
#include "scanner/options.h"
#include "report/scan_report.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::Int26ComBytes;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

namespace fs = std::filesystem;

// The standard anti-virus test file, put together here only.
std::string Eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS" +
         "-TEST-FILE!$H+H*";
}

// A tmpfs mounted on a directory: the second file system that a move across
// file systems needs. Declared after the TempDir holding it, so that it is
// unmounted before the directory is removed.
class Tmpfs {
 public:
  explicit Tmpfs(const std::string& dir, const std::string& options = "size=64m") : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (options + ",mode=0755").c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

#define SKIP_UNLESS_MOUNTED(tmpfs)                                    \
  if (!(tmpfs).mounted())                                             \
  GTEST_SKIP() << "mounting a tmpfs was refused (" << (tmpfs).error() \
               << "): there is no second file system to move a finding to"

// One finding line of the JSON report.
struct Finding {
  std::string path, action, moved_to;
};

// The value of a string field in one JSON line (the tests' paths hold no
// escapes beyond a quote or a backslash).
std::string Field(const std::string& line, const std::string& name) {
  std::string key = "\"" + name + "\":\"";
  std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string value;
  for (std::size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  return value;
}

std::vector<Finding> Findings(const std::string& json) {
  std::vector<Finding> found;
  std::size_t at = 0;
  while (at < json.size()) {
    std::size_t end = json.find('\n', at);
    if (end == std::string::npos) end = json.size();
    std::string line = json.substr(at, end - at);
    if (line.starts_with("{\"kind\":\"finding\""))
      found.push_back({Field(line, "path"), Field(line, "action"), Field(line, "moved_to")});
    at = end + 1;
  }
  return found;
}

// The action the report gives for path ("" when it does not name it).
std::string ActionFor(const std::string& json, const std::string& path) {
  for (const Finding& f : Findings(json))
    if (f.path == path) return f.action;
  return "";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The program under test, stopped after 20 seconds should it ever wait;
// with a shell prefix ("ulimit -f 100") it runs in a shell that set that
// up first.
RunResult Varnox(const TempDir& dir, std::vector<std::string> args,
                 const std::string& shell_prefix = "") {
  RunOptions o = testing::ScanRunOptions(dir);
  o.timeout_seconds = 20;
  if (!shell_prefix.empty()) {
    std::string command = shell_prefix + "; exec '" + o.program + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    o.program = "/bin/sh";
    args = {"-c", command};
  }
  return testing::Run(args, o);
}

// Every entry of a directory, "." and ".." left out.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bytes of a regular file; a FIFO where a file was expected must not
// stop the test.
std::string ReadRegular(const std::string& path) {
  return IsRegular(path) ? ReadFile(path) : "(no regular file: " + path + ")";
}

// Makes depth nested directories "a" below root, one at a time from a
// descriptor (quick at any depth), and returns the deepest one's path.
std::string MakeDeep(const std::string& root, int depth) {
  fs::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = root;
  for (int i = 0; i < depth && fd >= 0; ++i) {
    ::mkdirat(fd, "a", 0755);
    int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/a";
  }
  if (fd >= 0) ::close(fd);
  return path;
}

// ---------------------------------------------------------------------------
// The steps, on their own.

// A directory is reached only when no component on the way is a link, by
// openat2 and by the component walk that stands in for it alike.
TEST(OpenDirectoryWithoutLinks, RefusesALinkInAnyComponent) {
  TempDir dir;
  dir.Mkdir("real/deeper");
  dir.Write("real/file", "x");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "abs").c_str()), 0);
  ASSERT_EQ(::symlink("real", (dir / "rel").c_str()), 0);
  ASSERT_EQ(::symlink("deeper", (dir / "real/down").c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
    bool through_link;
  } cases[] = {
      {dir / "real", true, false},
      {dir / "real/deeper", true, false},
      {dir / "real/deeper/..", true, false},
      {dir.path() + "//real/./deeper/", true, false},
      {dir / "abs", false, true},          // the directory itself is a link
      {dir / "rel/deeper", false, true},   // a link on the way
      {dir / "real/down", false, true},    // a relative link at the end
      {dir / "rel/../real", false, true},  // ".." after a link is still through it
      {dir / "real/file", false, false},   // no directory, no link
      {dir / "real/missing", false, false},
  };
  for (bool use_openat2 : {true, false}) {
    for (const Case& c : cases) {
      bool through_link = !c.through_link;
      int fd = OpenDirectoryWithoutLinks(c.path, &through_link, use_openat2);
      EXPECT_EQ(fd >= 0, c.opens) << c.path << " openat2=" << use_openat2;
      EXPECT_EQ(through_link, c.through_link) << c.path << " openat2=" << use_openat2;
      if (fd >= 0) {
        struct stat a, b;
        ASSERT_EQ(::fstat(fd, &a), 0);
        ASSERT_EQ(::stat(c.path.c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino) << c.path;
        ::close(fd);
      }
    }
  }
}

// Data keeps its offsets, holes stay holes, a hole at the end keeps the
// length: on a tmpfs, whose holes SEEK_HOLE reports exactly.
TEST(CopyKeepingHoles, KeepsDataWhereItWasAndNothingElse) {
  TempDir dir;
  Tmpfs tmp(dir / "tmp");
  SKIP_UNLESS_MOUNTED(tmp);
  const off_t mib = off_t{1} << 20;
  const std::string from = dir / "tmp/from", to = dir / "tmp/to";
  int f = ::open(from.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(f, 0);
  const std::string head = "head", middle = std::string(10000, 'm'), tail = "tail";
  ASSERT_EQ(::pwrite(f, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(f, middle.data(), middle.size(), 40 * mib + 3),
            static_cast<ssize_t>(middle.size()));
  ASSERT_EQ(::pwrite(f, tail.data(), tail.size(), 90 * mib), static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(::ftruncate(f, 100 * mib), 0);  // ends in a hole
  int t = ::open(to.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(t, 0);
  ASSERT_TRUE(CopyKeepingHoles(f, t)) << std::strerror(errno);
  struct stat st;
  ASSERT_EQ(::fstat(t, &st), 0);
  EXPECT_EQ(st.st_size, 100 * mib);
  EXPECT_LT(st.st_blocks * 512, 1 * mib) << "the holes were written out";
  auto at = [&](off_t offset, std::size_t n) {
    std::string b(n, '\0');
    EXPECT_EQ(::pread(t, b.data(), n, offset), static_cast<ssize_t>(n));
    return b;
  };
  EXPECT_EQ(at(0, head.size()), head);
  EXPECT_EQ(at(40 * mib + 3, middle.size()), middle);
  EXPECT_EQ(at(90 * mib, tail.size()), tail);
  EXPECT_EQ(at(40 * mib, 3), std::string(3, '\0'));
  EXPECT_EQ(at(100 * mib - 4, 4), std::string(4, '\0'));
  ::close(f);
  ::close(t);
}

// ---------------------------------------------------------------------------
// The disposer, with the name swapped between the scan and the disposal.

// A tree with one finding, x.com, and the verdict a scan gives for it under
// the options: its device and inode, and its descriptor under -move.
class SwappedName : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = dir_.Mkdir("tree");
    file_ = dir_.Write("tree/x.com", Int26ComBytes());
  }

  ScanVerdict VerdictOf(const std::string& path, bool with_descriptor) {
    ScanVerdict v;
    v.text = Str255(testing::kInt26Verdict);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    EXPECT_EQ(::fstat(fd, &st), 0);
    v.examined = ExaminedFile{true, static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
    if (with_descriptor) v.examined.file = HeldFile::Duplicate(fd);
    ::close(fd);
    return v;
  }

  // No private directory of the disposal is left in the tree.
  void ExpectNoLeftovers() {
    for (const std::string& name : Entries(tree_))
      EXPECT_FALSE(name.starts_with(".varnox-")) << name;
  }

  TempDir dir_;
  std::string tree_, file_;
};

// Whatever stands under the name after the scan (a FIFO, another file, a
// link to another file, a directory) is renamed back untouched, and the
// examined file, renamed away by the attacker, stays where it went.
TEST_F(SwappedName, WhatReplacedTheExaminedFileIsPutBackUntouched) {
  Tmpfs other(dir_ / "other");
  const std::string stash = tree_ + "/stash.com";
  const std::string decoy = dir_.Write("decoy.com", Int26ComBytes(41));
  struct Swap {
    const char* what;
    std::function<void(const std::string&)> make;
  } swaps[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"file", [](const std::string& p) { std::ofstream(p) << std::string(40, 'z'); }},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(decoy.c_str(), p.c_str()), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
  };
  struct Mode {
    const char* what;
    bool erase;
    std::string move_dir;
  } modes[] = {{"del", true, ""},
               {"move", false, dir_ / "q"},
               {"move across", false, other.mounted() ? dir_ / "other/q" : ""}};
  for (const Mode& mode : modes) {
    if (!mode.erase && mode.move_dir.empty()) continue;  // no tmpfs
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(std::string(mode.what) + " / " + swap.what);
      dir_.Write("tree/x.com", Int26ComBytes());
      Options options;
      options.erase = mode.erase;
      options.move_dir = mode.move_dir;
      ScanVerdict v = VerdictOf(file_, !mode.move_dir.empty());
      ASSERT_EQ(::rename(file_.c_str(), stash.c_str()), 0);
      swap.make(file_);
      struct stat before;
      ASSERT_EQ(::lstat(file_.c_str(), &before), 0);

      Disposal d = FindingDisposer(options).Dispose(file_, v, tree_);
      EXPECT_EQ(d.kind, DisposalKind::kNotExamined);
      struct stat after;
      ASSERT_EQ(::lstat(file_.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));
      EXPECT_EQ(ReadFile(stash), Int26ComBytes());
      EXPECT_EQ(ReadFile(decoy), Int26ComBytes(41));
      if (!mode.move_dir.empty()) {
        EXPECT_TRUE(Entries(mode.move_dir).empty());
      }
      ExpectNoLeftovers();
      fs::remove_all(file_);
      fs::remove(stash);
    }
  }
}

// The name reported is what is disposed of: a link to the examined file
// loses only the link under -del; under -move it stays, since the
// quarantine would hold a link while the file stayed where it is.
TEST_F(SwappedName, ALinkToTheExaminedFileIsALinkNotTheFile) {
  const std::string link = tree_ + "/link.com";
  ASSERT_EQ(::symlink("x.com", link.c_str()), 0);  // relative: resolved from its own directory
  ScanVerdict v = VerdictOf(file_, true);
  Options erase;
  erase.erase = true;
  EXPECT_EQ(FindingDisposer(erase).Dispose(link, v, tree_).kind, DisposalKind::kRemoved);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(ReadFile(file_), Int26ComBytes());

  ASSERT_EQ(::symlink("x.com", link.c_str()), 0);
  Options move;
  move.move_dir = dir_ / "q";
  EXPECT_EQ(FindingDisposer(move).Dispose(link, v, tree_).kind, DisposalKind::kThroughLink);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(file_), Int26ComBytes());
  EXPECT_TRUE(Entries(dir_ / "q").empty());
  ExpectNoLeftovers();
}

// Across file systems the copy is made from the scan's descriptor only:
// without one the move fails, and the name is never opened in its place.
TEST_F(SwappedName, CopyAcrossFileSystemsComesOnlyFromTheScansDescriptor) {
  Tmpfs other(dir_ / "other");
  SKIP_UNLESS_MOUNTED(other);
  Options move;
  move.move_dir = dir_ / "other/q";
  Disposal d = FindingDisposer(move).Dispose(file_, VerdictOf(file_, false), tree_);
  EXPECT_EQ(d.kind, DisposalKind::kMoveFailed);
  EXPECT_EQ(ReadFile(file_), Int26ComBytes());
  EXPECT_TRUE(Entries(dir_ / "other/q").empty());

  d = FindingDisposer(move).Dispose(file_, VerdictOf(file_, true), tree_);
  EXPECT_EQ(d.kind, DisposalKind::kMoved);
  EXPECT_EQ(d.target, dir_ / "other/q/x.com");
  EXPECT_EQ(ReadFile(d.target), Int26ComBytes());
  EXPECT_FALSE(fs::exists(file_));
  ExpectNoLeftovers();
}

// ---------------------------------------------------------------------------
// End to end through the program.

// A link planted in the quarantine where the kept path needs a directory
// is never followed: the move fails and the finding stays.
TEST(Quarantine, LinkPlantedOnTheKeptPathFailsTheMove) {
  for (const char* planted : {"a", "a/b"}) {
    SCOPED_TRACE(planted);
    TempDir dir;
    std::string t = dir.Mkdir("tree");
    std::string finding = dir.Write("tree/a/b/x.com", Int26ComBytes());
    std::string outside = dir.Mkdir("outside");
    std::string q = dir.Mkdir("q");
    fs::create_directories(fs::path(q + "/" + planted).parent_path());
    ASSERT_EQ(::symlink(outside.c_str(), (q + "/" + planted).c_str()), 0);

    RunResult r = Varnox(dir, {t, "-move=" + q, "-json"});
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_EQ(ActionFor(r.out, finding), "move-failed") << r.out;
    EXPECT_EQ(ReadFile(finding), Int26ComBytes());
    EXPECT_TRUE(Entries(outside).empty());
    EXPECT_TRUE(fs::is_symlink(q + "/" + planted));
    EXPECT_TRUE(Has(r.out, "\"found\":1,\"removed\":0")) << r.out;

    RunResult human = Varnox(dir, {t, "-move=" + q});
    EXPECT_TRUE(Has(human.out, " ERROR: Can not move to quarantine: " + finding + "\n"))
        << human.out;
    EXPECT_TRUE(Entries(outside).empty());
  }
}

// A name given by -list=, -file= or as a target reaches its directory
// without a link in any component, or the finding is kept (and counted).
// The scan itself still follows the link.
TEST(NamedPaths, ALinkOnTheWayKeepsTheFinding) {
  struct Case {
    std::string name;    // below the temporary directory
    std::string action;  // under -del; under -move "removed" is "moved"
  } cases[] = {
      {"d/sub/x.com", "kept-link"},    // d/sub is a link to d/real
      {"d2/real/x.com", "kept-link"},  // d2 is a link to d
      {"d/real/x.com", "removed"},     // no link on the way
  };
  struct How {
    const char* what;
    std::function<std::vector<std::string>(const TempDir&, const std::string&)> args;
  } hows[] = {
      {"list",
       [](const TempDir& dir, const std::string& path) {
         dir.Write("list.txt", path + "\n");
         return std::vector<std::string>{"-list=" + dir / "list.txt"};
       }},
      {"mask",
       [](const TempDir&, const std::string& path) {
         return std::vector<std::string>{"-file=" + path.substr(0, path.rfind('/')) + "/*.com"};
       }},
      {"target",
       [](const TempDir&, const std::string& path) { return std::vector<std::string>{path}; }},
  };
  for (const Case& c : cases) {
    for (const How& how : hows) {
      for (bool move : {false, true}) {
        SCOPED_TRACE(c.name + " / " + how.what + (move ? " / move" : " / del"));
        TempDir dir;
        std::string real = dir.Write("d/real/x.com", Int26ComBytes());
        ASSERT_EQ(::symlink("real", (dir / "d/sub").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "d2").c_str()), 0);
        const std::string named = dir / c.name;
        std::vector<std::string> args = how.args(dir, named);
        args.push_back(move ? "-move=" + dir / "q" : "-del");
        args.push_back("-json");
        RunResult r = Varnox(dir, args);
        EXPECT_EQ(r.exit_code, 5) << r.out;
        std::string want = move && c.action == "removed" ? "moved" : c.action;
        EXPECT_EQ(ActionFor(r.out, named), want) << r.out;
        if (want == "kept-link") {
          EXPECT_EQ(ReadFile(real), Int26ComBytes());
          EXPECT_TRUE(Has(r.out, "\"found\":1,\"removed\":0")) << r.out;
        } else {
          EXPECT_FALSE(fs::exists(real));
          if (move) {
            EXPECT_EQ(ReadFile(dir / "q/x.com"), Int26ComBytes());
          }
        }
      }
    }
  }

  // The console and the log say why.
  TempDir dir;
  std::string real = dir.Write("d/real/x.com", Int26ComBytes());
  ASSERT_EQ(::symlink("real", (dir / "d/sub").c_str()), 0);
  std::string log = dir / "scan.log";
  RunResult r = Varnox(dir, {dir / "d/sub/x.com", "-del", "-stdout", "-log=" + log});
  const std::string line = " Not removed, its path passes through a link: " + dir / "d/sub/x.com";
  EXPECT_TRUE(Has(r.out, line + "\n")) << r.out;
  EXPECT_TRUE(Has(ReadFile(log), line + "\n")) << ReadFile(log);
  EXPECT_EQ(ReadFile(real), Int26ComBytes());
  EXPECT_NE(testing::StatLine(r.out, "Suspicious files").find("1"), std::string::npos) << r.out;
}

// Waits for the program's open of name in dir (the scan), then for its next
// open of dir itself (the disposal's), and then, a moment later, renames the
// file to stash and puts a FIFO in its place.
class FifoSwapper {
 public:
  FifoSwapper(const std::string& dir, const std::string& name, const std::string& stash)
      : dir_(dir), name_(name), stash_(stash) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
    thread_ = std::thread([this] { Watch(); });
  }
  ~FifoSwapper() {
    done_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool swapped() const { return swapped_; }

 private:
  void Watch() {
    bool scanned = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    alignas(struct inotify_event) char buf[4096];
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof *e + e->len);
        if (e->len > 0 && name_ == e->name) scanned = true;
        if (scanned && e->len == 0 && (e->mask & IN_ISDIR) != 0) {
          ::usleep(5000);
          swapped_ = ::rename((dir_ + "/" + name_).c_str(), stash_.c_str()) == 0;
          ::mkfifo((dir_ + "/" + name_).c_str(), 0644);
          return;
        }
      }
    }
  }

  std::string dir_, name_, stash_;
  int fd_ = -1;
  std::atomic<bool> done_{false}, swapped_{false};
  std::thread thread_;
};

// A FIFO swapped in for the finding while the move is under way is neither
// quarantined nor opened (the copy to another file system would wait on it
// for ever), and "moved" is said only of the finding itself. The quarantine
// folder lies 1900 directories deep: making it takes long enough that the
// swap falls after the check the program did before moving.
TEST(HostileTree, FifoSwappedInDuringTheMoveIsNeitherQuarantinedNorWaitedFor) {
  for (bool across : {false, true}) {
    SCOPED_TRACE(across ? "across file systems" : "within one file system");
    TempDir dir;
    Tmpfs tmp(dir / "tmp");
    SKIP_UNLESS_MOUNTED(tmp);
    // Within one file system tree and quarantine share the tmpfs; across,
    // the tree lies on the temporary directory's file system.
    std::string t = across ? dir.Mkdir("tree") : dir / "tmp/tree";
    fs::create_directories(t);
    std::string finding = t + "/x.com", stash = t + "/stash.com";
    std::ofstream(finding, std::ios::binary) << Int26ComBytes();
    std::string q = MakeDeep(dir / "tmp/q", 1900);

    RunResult r;
    {
      FifoSwapper swapper(t, "x.com", stash);
      r = Varnox(dir, {t, "-move=" + q, "-json", "-threads=1"});
    }
    ASSERT_NE(r.exit_code, 124) << "the move waited on the FIFO";
    EXPECT_EQ(r.exit_code, 5) << r.out;
    std::vector<Finding> found = Findings(r.out);
    ASSERT_EQ(found.size(), 1u) << r.out;
    if (found[0].action == "moved") {
      // Done before the swap: the finding itself is in the quarantine.
      EXPECT_EQ(ReadRegular(found[0].moved_to), Int26ComBytes());
      EXPECT_FALSE(fs::exists(stash));
    } else {
      EXPECT_EQ(found[0].action, "kept-changed") << r.out;
      EXPECT_EQ(ReadRegular(stash), Int26ComBytes());
      EXPECT_TRUE(Entries(q).empty());
    }
    EXPECT_TRUE(IsFifo(finding));
  }
}

// A sparse finding moved to another file system stays sparse: 1 GiB with
// data at its start and in its middle takes a few blocks, not a gigabyte
// (the tmpfs of 64 MiB could not hold it written out).
TEST(Quarantine, SparseFindingStaysSparseAcrossFileSystems) {
  TempDir dir;
  Tmpfs tmp(dir / "tmp");
  SKIP_UNLESS_MOUNTED(tmp);
  std::string t = dir.Mkdir("tree");
  std::string finding = dir.Write("tree/sparse.com", Eicar());
  const off_t gib = off_t{1} << 30;
  {
    int fd = ::open(finding.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "middle", 6, gib / 2), 6);
    ASSERT_EQ(::ftruncate(fd, gib), 0);
    ::close(fd);
  }
  std::string q = dir / "tmp/q";
  RunResult r = Varnox(dir, {t, "-move=" + q, "-json"});
  EXPECT_EQ(ActionFor(r.out, finding), "moved") << r.out;
  std::string moved = q + "/sparse.com";
  struct stat st;
  ASSERT_EQ(::stat(moved.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, gib);
  EXPECT_LT(st.st_blocks * 512, off_t{1} << 20) << st.st_blocks << " blocks";
  int fd = ::open(moved.c_str(), O_RDONLY | O_CLOEXEC);
  std::string start(Eicar().size(), '\0'), middle(6, '\0');
  EXPECT_EQ(::pread(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  EXPECT_EQ(::pread(fd, middle.data(), 6, gib / 2), 6);
  ::close(fd);
  EXPECT_EQ(start, Eicar());
  EXPECT_EQ(middle, "middle");
  EXPECT_FALSE(fs::exists(finding));
}

// A copy that cannot be completed (a file-size limit, a full file system)
// fails the move and leaves nothing in the quarantine, not even the
// directories made for it; the finding stays as it was.
TEST(Quarantine, FailedCopyLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string tmpfs_options;
    std::string shell_prefix;
  } cases[] = {
      {"ulimit -f", "size=64m", "ulimit -f 100"},  // 50 or 100 KiB, by the shell's block
      {"full file system", "size=256k", ""},
  };
  std::string bytes = Int26ComBytes();
  std::mt19937 random(7);
  while (bytes.size() < 1000000) bytes += static_cast<char>(random());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Tmpfs tmp(dir / "tmp", c.tmpfs_options);
    SKIP_UNLESS_MOUNTED(tmp);
    std::string t = dir.Mkdir("tree");
    std::string finding = dir.Write("tree/sub/big.com", bytes);
    RunResult r = Varnox(dir, {t, "-move=" + dir / "tmp", "-json"}, c.shell_prefix);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_EQ(ActionFor(r.out, finding), "move-failed") << r.out;
    EXPECT_EQ(ReadFile(finding), bytes);
    EXPECT_TRUE(Entries(dir / "tmp").empty()) << Entries(dir / "tmp")[0];
    EXPECT_EQ(Entries(t + "/sub").size(), 1u);  // no private directory left beside it
  }
}

// On a file system without a free inode no private directory can be made
// beside the name; the name is renamed aside within its own directory
// instead, and the finding is still erased or moved.
TEST(FullFileSystem, FindingsAreStillErasedAndMoved) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "del");
    TempDir dir;
    Tmpfs tmp(dir / "tmp", "size=1m,nr_inodes=64");
    SKIP_UNLESS_MOUNTED(tmp);
    std::string t = dir / "tmp/tree", q = dir / "tmp/q";
    ASSERT_EQ(::mkdir(t.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(q.c_str(), 0755), 0);
    std::string finding = t + "/x.com";
    std::ofstream(finding, std::ios::binary) << Int26ComBytes();
    for (int i = 0;; ++i) {  // every inode taken
      int fd = ::open((dir / "tmp/fill" + std::to_string(i)).c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
    ASSERT_NE(::mkdir((t + "/probe").c_str(), 0700), 0);
    RunResult r = Varnox(dir, {t, move ? "-move=" + q : "-del", "-json"});
    EXPECT_EQ(ActionFor(r.out, finding), move ? "moved" : "removed") << r.out;
    EXPECT_FALSE(fs::exists(finding));
    EXPECT_TRUE(Entries(t).empty());
    if (move) {
      EXPECT_EQ(ReadRegular(q + "/x.com"), Int26ComBytes());
    }
  }
}

// A kill during a copy to another file system leaves no part of a file in
// the quarantine: the copy has no name until it is complete. The program is
// killed as soon as anything shows in the quarantine.
TEST(Quarantine, KilledDuringTheCopyLeavesNoPartialFile) {
  TempDir dir;
  Tmpfs tmp(dir / "tmp", "size=256m");
  SKIP_UNLESS_MOUNTED(tmp);
  std::string t = dir.Mkdir("tree");
  std::string bytes = Int26ComBytes() + std::string(64 << 20, 'x');
  std::string finding = dir.Write("tree/big.com", bytes);
  std::string q = dir.Mkdir("tmp/q");

  RunOptions o = testing::ScanRunOptions(dir);
  std::vector<std::string> args = {t, "-move=" + q, "-json"};
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    o.program = testing::ProgramUnderTest();
    testing::internal::ExecChild(args, o);
  }
  ASSERT_GT(pid, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool ended = false, killed = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (!killed && !Entries(q).empty()) {
      ::kill(pid, SIGTERM);
      killed = true;
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(100);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  // What the quarantine holds is complete; the finding is complete at
  // least once, in the quarantine or still in the tree (at its name, or,
  // killed in the instant between the check and the unlink, in the
  // private directory beside it).
  int complete = 0;
  for (const std::string& name : Entries(q)) {
    std::string copy = ReadRegular(q + "/" + name);
    EXPECT_EQ(copy.size(), bytes.size()) << name << " is a part of the file";
    if (copy == bytes) ++complete;
  }
  for (const auto& e : fs::recursive_directory_iterator(t))
    if (e.is_regular_file() && ReadFile(e.path()) == bytes) ++complete;
  EXPECT_GE(complete, 1);
}

// Races: while each of 200 small scans runs, a second thread swaps a
// directory of the tree for a link to a directory outside, the finding for
// a FIFO, and plants links in the quarantine where the kept path needs
// directories. The scans erase and move, walking the tree and naming the
// files in a list. No file outside the tree and the quarantine is ever
// touched, and "removed" and "moved" are said exactly as often as a
// finding of the tree was erased or quarantined.
TEST(HostileTree, RacingSwapsNeverTouchAnotherFileNorReportWhatWasNotDone) {
  TempDir dir;
  Tmpfs tmp(dir / "tmp");  // a second file system, when one can be had
  const std::string t = dir.Mkdir("tree"), outside = dir.Mkdir("outside");
  const std::string outside_bytes = Int26ComBytes() + "#outside";
  dir.Write("outside/x.com", outside_bytes);
  dir.Write("outside/keep.txt", "keep");
  std::vector<std::string> quarantines = {dir.Mkdir("q")};
  if (tmp.mounted()) quarantines.push_back(dir.Mkdir("tmp/q"));
  const std::string sub = t + "/d/sub", x = sub + "/x.com", y = t + "/d/y.com";
  dir.Write("list.txt", x + "\n" + y + "\n");

  std::mutex mutex;
  std::condition_variable cv;
  bool active = false, in_cycle = false, stop = false;
  std::thread attacker([&] {
    std::mt19937 random(1);
    for (unsigned cycle = 0;; ++cycle) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return active || stop; });
        if (stop) return;
        in_cycle = true;
      }
      auto pause = [&] { ::usleep(random() % 300); };
      switch (cycle % 4) {
        case 0:  // a directory of the tree becomes a link out of it
          if (::rename(sub.c_str(), (sub + ".real").c_str()) == 0) {
            ::symlink(outside.c_str(), sub.c_str());
            pause();
            ::unlink(sub.c_str());
            ::rename((sub + ".real").c_str(), sub.c_str());
          }
          break;
        case 1:  // the finding becomes a FIFO
          if (::rename(y.c_str(), (y + ".stash").c_str()) == 0) {
            ::mkfifo(y.c_str(), 0644);
            pause();
            ::unlink(y.c_str());
            ::rename((y + ".stash").c_str(), y.c_str());
          }
          break;
        default:  // links where the kept path needs directories
          for (const std::string& q : quarantines) {
            std::string at = cycle % 4 == 2 ? q + "/d" : q + "/d/sub";
            if (cycle % 4 == 3) ::mkdir((q + "/d").c_str(), 0755);
            ::symlink(outside.c_str(), at.c_str());
            ::symlink((outside + "/keep.txt").c_str(), (q + "/y.com").c_str());
          }
          pause();
          for (const std::string& q : quarantines) {
            for (const char* at : {"/d", "/d/sub", "/y.com"}) {
              struct stat st;
              if (::lstat((q + at).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                ::unlink((q + at).c_str());
            }
          }
          break;
      }
      std::lock_guard<std::mutex> lock(mutex);
      in_cycle = false;
      cv.notify_all();
    }
  });
  // The attacker ends with the test, a failed assertion included.
  struct Ender {
    std::function<void()> end;
    ~Ender() { end(); }
  } ender{[&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      cv.notify_all();
    }
    attacker.join();
  }};

  int serial = 0;
  auto fresh = [&](const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Int26ComBytes() + "#" + std::to_string(++serial);
  };
  int removed_total = 0, moved_total = 0;
  for (int scan = 0; scan < 200; ++scan) {
    // The tree as it was before the attacker's first move.
    for (const std::string& name : Entries(t + "/d"))
      if (name.starts_with(".varnox-")) fs::remove_all(t + "/d/" + name);
    if (!IsRegular(x)) fresh(x);
    if (!IsRegular(y)) fresh(y);
    for (const std::string& q : quarantines)
      for (const std::string& name : Entries(q)) fs::remove_all(q + "/" + name);
    const std::string tag_x = ReadFile(x).substr(40), tag_y = ReadFile(y).substr(40);

    const std::string& q = quarantines[scan / 4 % quarantines.size()];
    std::vector<std::string> args;
    if (scan % 2 == 0)
      args.push_back(t);
    else
      args.push_back("-list=" + dir / "list.txt");
    args.push_back(scan % 4 < 2 ? "-del" : "-move=" + q);
    args.push_back("-json");
    {
      std::lock_guard<std::mutex> lock(mutex);
      active = true;
      cv.notify_all();
    }
    RunResult r = Varnox(dir, args);
    {
      std::unique_lock<std::mutex> lock(mutex);
      active = false;
      cv.wait(lock, [&] { return !in_cycle; });
    }
    SCOPED_TRACE("scan " + std::to_string(scan) + ": " + r.out);
    ASSERT_NE(r.exit_code, 124) << "the scan waited";
    ASSERT_LT(r.exit_code, 128) << "the scan was killed";

    // Outside: exactly what was there.
    std::vector<std::string> out_entries = Entries(outside);
    ASSERT_EQ(out_entries.size(), 2u);
    ASSERT_EQ(ReadRegular(outside + "/x.com"), outside_bytes);
    ASSERT_EQ(ReadRegular(outside + "/keep.txt"), "keep");

    // Where each finding of the tree lies now.
    std::map<std::string, std::vector<std::string>> where;
    for (const std::string& root : std::vector<std::string>{t, dir / "q", dir / "tmp"}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink() && it->is_regular_file()) {
          std::string bytes = ReadFile(it->path());
          if (bytes.size() > 40) where[bytes.substr(40)].push_back(it->path());
        }
      }
    }
    int removed = 0, moved = 0;
    for (const Finding& f : Findings(r.out)) {
      if (f.action == "removed") ++removed;
      if (f.action != "moved") continue;
      ++moved;
      std::string bytes = ReadRegular(f.moved_to);
      std::string tag = bytes.size() > 40 ? bytes.substr(40) : bytes;
      ASSERT_TRUE(tag == tag_x || tag == tag_y) << f.moved_to;
    }
    int gone = 0, quarantined = 0;
    for (const std::string& tag : {tag_x, tag_y}) {
      ASSERT_LE(where[tag].size(), 1u) << where[tag][0] << " " << where[tag][1];
      if (where[tag].empty())
        ++gone;
      else if (!where[tag][0].starts_with(t + "/"))
        ++quarantined;
    }
    ASSERT_EQ(removed, gone);
    ASSERT_EQ(moved, quarantined);
    removed_total += removed;
    moved_total += moved;
  }
  // The races left room for the work itself.
  EXPECT_GT(removed_total, 0);
  EXPECT_GT(moved_total, 0);
}

}  // namespace
}  // namespace varnox
