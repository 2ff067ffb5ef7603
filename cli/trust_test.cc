// What a report must be trusted for, end to end through the program: exact
// names that heuristics do not replace, no "Suspect: " on programs, and
// signature files nobody else could have written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// A decryptor loop of a virus kit at the start of a COM file (no jump
// before it): MOV SI / MOV CX,0125 / XOR word [SI] / INC SI twice / LOOP.
std::string KitLoopCom() {
  const unsigned char loop[] = {0xBE, 0x00, 0x01, 0xB9, 0x25, 0x01, 0x81,
                                0x34, 0x00, 0x00, 0x46, 0x46, 0xE2, 0xF6};
  std::string bytes(reinterpret_cast<const char*>(loop), sizeof loop);
  bytes.resize(200, '\0');
  return bytes;
}

std::string VerdictOf(const RunResult& r, const std::string& path) {
  std::size_t at = r.out.find(path + "\t");
  if (at == std::string::npos) return "";
  at += path.size() + 1;
  return r.out.substr(at, r.out.find('\n', at) - at);
}

// -heur only adds: the exact name stays, with and without -all.
TEST(Trust, HeuristicsNeverReplaceAnExactName) {
  TempDir dir;
  std::string com = dir.Write("t/kit.com", KitLoopCom());
  std::string log = dir / "scan.log";
  std::vector<std::vector<std::string>> switches = {{}, {"-heur"}, {"-all", "-heur"}};
  for (const std::vector<std::string>& extra : switches) {
    std::vector<std::string> args = {dir / "t", "-log=" + log, "-logdel"};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::Run(args, testing::ScanRunOptions(dir));
    EXPECT_EQ(VerdictOf({0, testing::ReadFile(log)}, com), "PS-MPC (601)") << extra.size();
  }
}

// A file with a program's extension gets no "Suspect: " under -all, even
// when its start holds no jump; the same bytes under another name do.
TEST(Trust, ProgramsAreNeverOnlySuspects) {
  TempDir dir;
  std::string com = dir.Write("t/kit.com", KitLoopCom());
  std::string dat = dir.Write("t/kit.dat", KitLoopCom());
  std::string log = dir / "scan.log";
  testing::Run({dir / "t", "-all", "-log=" + log}, testing::ScanRunOptions(dir));
  RunResult r{0, testing::ReadFile(log)};
  EXPECT_EQ(VerdictOf(r, com), "PS-MPC (601)") << r.out;
  EXPECT_EQ(VerdictOf(r, dat), "Suspect: PS-MPC (601)") << r.out;
}

// Not examined is never clean: a file the user may not read and a
// directory the user may not enter get a line, a JSON error object and
// exit 3, never "virus free" with exit 0.
TEST(Trust, WhatCannotBeReadIsNotExaminedAndNeverClean) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  std::string secret = dir.Write("t/secret.com", KitLoopCom());
  ::chmod(secret.c_str(), 0600);
  std::string closed = dir.Mkdir("t/closed");
  dir.Write("t/closed/inside.com", KitLoopCom());
  ::chmod(closed.c_str(), 0700);
  dir.Write("t/clean.txt", "hello");
  ::chmod(dir.path().c_str(), 0777);
  RunOptions o = testing::ScanRunOptions(dir);
  o.as_nobody = true;
  RunResult human = testing::Run({t, "-log=" + dir / "nobody.log"}, o);
  ASSERT_NE(human.exit_code, 125) << "could not switch to the unprivileged user";
  EXPECT_EQ(human.exit_code, 3) << human.out;
  EXPECT_NE(human.out.find("Not examined: Permission denied"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("| Files not examined"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("| Suspicious files .........................          0"), std::string::npos);
  std::string log = testing::ReadFile(dir / "nobody.log");
  EXPECT_NE(log.find(secret + "\tNot examined: Permission denied"), std::string::npos) << log;
  EXPECT_NE(log.find(closed + "\tNot examined: Permission denied"), std::string::npos) << log;

  RunResult json = testing::Run({t, "-json"}, o);
  EXPECT_EQ(json.exit_code, 3) << json.out;
  EXPECT_NE(json.out.find("\"kind\":\"error\",\"path\":\"" + secret +
                          "\",\"error\":\"not-examined\",\"reason\":\"Permission denied\""),
            std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\"kind\":\"clean\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"not_examined\":2,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"exit_code\":3}"), std::string::npos) << json.out;

  // As root everything is examined: the finding and exit 5.
  EXPECT_EQ(testing::Run({t}, testing::ScanRunOptions(dir)).exit_code, 5);
}

// A file's access time, and the time a read on a file system that keeps
// access times (relatime, strictatime) moves: two days back, with the last
// change three days back.
struct timespec AccessTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return st.st_atim;
}
struct timespec MakeReadLongAgo(const std::string& path) {
  const time_t now = ::time(nullptr);
  const struct timespec times[2] = {{now - 2 * 86400, 0}, {now - 3 * 86400, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  return AccessTime(path);
}
bool Same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A scan as root reads mail spools and file servers without marking every
// file read: mail readers tell unread mail by an access time older than
// the last change. Whichever way a file is reached (a walked folder on one
// or two threads, a name on the command line, an entry of a list file), its
// access time stays as it was. Another user, who may not keep the access
// times of files it does not own, still gets every file examined, and so
// does root without the right to act as any owner.
TEST(Trust, ScansAsRootLeaveAccessTimesAlone) {
  TempDir dir;
  std::string t = dir.Mkdir("t");
  std::string mbox = dir.Write("t/mbox", "From someone@example.org\n\nhello\n");
  std::string com = dir.Write("t/kit.com", KitLoopCom());
  std::string list = dir.Write("list.txt", mbox + "\n" + com + "\n");
  {
    std::string probe = dir.Write("probe", "x");
    const struct timespec before = MakeReadLongAgo(probe);
    ASSERT_EQ(testing::ReadFile(probe), "x");
    if (Same(AccessTime(probe), before))
      GTEST_SKIP() << "this file system keeps no access times (noatime)";
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"a folder, one thread", {t, "-threads=1"}},
      {"a folder, two threads", {t, "-threads=2"}},
      {"names on the command line", {mbox, com}},
      {"a list file", {"-list=" + list}},
  };
  for (const auto& c : cases) {
    const struct timespec mbox_before = MakeReadLongAgo(mbox);
    const struct timespec com_before = MakeReadLongAgo(com);
    RunResult r = testing::Run(c.args, testing::ScanRunOptions(dir));
    EXPECT_EQ(r.exit_code, 5) << c.what << "\n" << r.out;
    EXPECT_TRUE(Same(AccessTime(mbox), mbox_before)) << c.what << ": the mailbox looks read";
    EXPECT_TRUE(Same(AccessTime(com), com_before)) << c.what;
  }

  // Root that may not act as other owners (no CAP_FOWNER), on a file that
  // another user owns: the open that keeps the access time is refused, and
  // the file is opened as before and examined.
  ASSERT_EQ(::chown(com.c_str(), 65534, 65534), 0);
  RunOptions no_fowner = testing::ScanRunOptions(dir);
  no_fowner.without_fowner = true;
  for (const auto& args : {std::vector<std::string>{t, "-threads=1"},
                           std::vector<std::string>{t, "-threads=2"},
                           std::vector<std::string>{com}}) {
    RunResult r = testing::Run(args, no_fowner);
    ASSERT_NE(r.exit_code, 125) << "could not drop CAP_FOWNER";
    EXPECT_EQ(r.exit_code, 5) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n" << r.out;
    EXPECT_EQ(r.out.find("Not examined"), std::string::npos) << r.out;
  }
  ASSERT_EQ(::chown(com.c_str(), 0, 0), 0);

  // Files of root's, scanned by another user: examined all the same.
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(t.c_str(), 0755);
  RunOptions o = testing::ScanRunOptions(dir);
  o.as_nobody = true;
  RunResult nobody = testing::Run({t}, o);
  ASSERT_NE(nobody.exit_code, 125) << "could not switch to the unprivileged user";
  EXPECT_EQ(nobody.exit_code, 5) << nobody.out;
  EXPECT_EQ(nobody.out.find("Not examined"), std::string::npos) << nobody.out;
}

// A signature file that someone else could have written is refused, with
// its path and the reason; an empty or cut trojan file is corrupt at once.
TEST(Trust, SignatureFilesOthersCouldWriteAreRefused) {
  const std::string real = testing::ReadFile(std::string(VARNOX_BUILD_DIR) + "/virscan.trj");
  struct Case {
    const char* what;
    std::string bytes;
    uid_t owner;
    mode_t mode;
    int exit_code;
    const char* says;
  } cases[] = {
      {"owned by another user", real, 65534, 0644, 8, "owned by another user"},
      {"writable by the group", real, 0, 0664, 8, "group or others may write it"},
      {"writable by others", real, 0, 0646, 8, "group or others may write it"},
      {"empty", "", 0, 0644, 4, "Corrupted signature file"},
      {"seven bytes", "Varnox ", 0, 0644, 4, "Corrupted signature file"},
      {"no version line", "header\nnot a version\n", 0, 0644, 4, "Corrupted signature file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Mkdir("t");
    std::string planted = dir.Write("virscan.trj", c.bytes);
    ASSERT_EQ(::chown(planted.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
    RunResult r = testing::Run({dir / "t"}, testing::ScanRunOptions(dir));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
    if (c.exit_code == 8) {
      EXPECT_NE(r.out.find(planted), std::string::npos) << r.out;
    }
  }
  // The running user's own file is trusted.
  TempDir dir;
  std::string own = dir.Write("virscan.trj", real);
  ::chmod(own.c_str(), 0644);
  EXPECT_EQ(testing::Run({dir.Mkdir("t")}, testing::ScanRunOptions(dir)).exit_code, 0);
}

// varnox / | less: the keys belong to the reader of the pipe, so a key on
// the terminal does not stop a scan whose report is not on it.
TEST(Trust, KeysDoNotStopAScanWhoseReportIsPiped) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "hello");
  std::string b = dir.Write("b.txt", "hello");
  std::string fifo = dir / "list";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  RunOptions o = testing::ScanRunOptions(dir);
  o.stdout_fd = out[1];
  testing::PtySession s({"-list=" + fifo, "-threads=1"}, o);
  ::close(out[1]);
  int w = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ASSERT_TRUE(testing::WriteAll(w, a + "\n"));
  bool raw = false;
  for (int i = 0; i < 200 && !raw; ++i) {
    raw = (s.Settings().c_lflag & ECHO) == 0;
    if (!raw) ::usleep(10000);
  }
  ASSERT_TRUE(raw) << "no key mode on the terminal";
  s.Send("q ");
  ::usleep(300000);
  ASSERT_TRUE(testing::WriteAll(w, b + "\n"));
  ::close(w);
  std::string text = testing::ReadToEnd(out[0]);
  EXPECT_EQ(s.Wait(), 0) << text;
  EXPECT_EQ(text.find("Scan stopped"), std::string::npos) << text;
  EXPECT_NE(testing::StatLine(text, "Files checked").find(" 2    0 MB"), std::string::npos) << text;
}

}  // namespace
}  // namespace varnox
