// Ctrl-Z and continuing on a real terminal: the settings the shell gets while the scan is stopped, and the key mode after it goes on.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::RunOptions;
using testing::TempDir;

using Clock = std::chrono::steady_clock;

// The program as a job-control shell runs it: in a process group of its own
// that is the foreground of the terminal, with the shell, in the same
// session, as its parent. Only so does a stop signal stop it: the kernel
// drops SIGTSTP for a process group without such a parent, as the program's
// would be if it led the terminal's session itself. The stand-in shell does
// what the test tells it: take the terminal back, continue the job in the
// foreground or in the background.
class ShellJob {
 public:
  ShellJob(const std::vector<std::string>& args, const RunOptions& o) {
    int commands[2], report[2];
    if (::pipe(commands) != 0 || ::pipe(report) != 0) std::abort();
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    shell_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (shell_ < 0) std::abort();
    if (shell_ == 0) {
      ::close(commands[1]);
      ::close(report[0]);
      RunShell(args, o, commands[0], report[1]);
    }
    ::close(commands[0]);
    ::close(report[1]);
    commands_ = commands[1];
    if (::read(report[0], &job_, sizeof job_) != static_cast<ssize_t>(sizeof job_)) job_ = -1;
    ::close(report[0]);
  }
  ~ShellJob() {
    if (job_ > 0) ::kill(job_, SIGKILL);
    if (commands_ >= 0) ::close(commands_);
    if (!exited_) {
      ::kill(shell_, SIGKILL);
      int status;
      ::waitpid(shell_, &status, 0);
    }
    ::close(master_);
  }

  pid_t job() const { return job_; }
  void Send(const std::string& bytes) {
    ssize_t ignored = ::write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }
  // 'T' takes the terminal back to the shell, 'F' gives it to the job and
  // continues it, 'B' continues it in the background.
  void Tell(char command) {
    ssize_t ignored = ::write(commands_, &command, 1);
    (void)ignored;
  }
  struct termios Settings() const {
    struct termios t = {};
    ::tcgetattr(master_, &t);
    return t;
  }
  // The job's state letter from /proc ('T' while stopped), 0 once it is gone.
  char JobState() const {
    std::string stat = testing::ReadFile("/proc/" + std::to_string(job_) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
  }
  // Reads what the program writes until done() holds; false when that takes
  // longer than any scan here may.
  template <typename Done>
  bool Until(Done done) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      Drain(5);
    }
    return true;
  }
  const std::string& out() const { return out_; }
  // Lets the shell wait for the job and returns the job's exit code.
  int Wait() {
    ::close(commands_);
    commands_ = -1;
    int status = 0;
    bool ended = Until([&] { return ::waitpid(shell_, &status, WNOHANG) == shell_; });
    if (!ended) return -1;
    while (Drain(50)) {
    }
    exited_ = true;
    job_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  [[noreturn]] static void RunShell(const std::vector<std::string>& args, const RunOptions& o,
                                    int commands, int report) {
    // A shell in the background may still hand the terminal on.
    ::signal(SIGTTOU, SIG_IGN);
    pid_t job = ::fork();
    if (job == 0) {
      ::close(commands);
      ::close(report);
      ::setpgid(0, 0);
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      testing::internal::ExecChild(args, o);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDIN_FILENO, job);
    ssize_t ignored = ::write(report, &job, sizeof job);
    (void)ignored;
    ::close(report);
    char c;
    while (::read(commands, &c, 1) == 1) {
      if (c == 'T') ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      if (c == 'F') ::tcsetpgrp(STDIN_FILENO, job);
      if (c == 'F' || c == 'B') ::kill(-job, SIGCONT);
    }
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  // Whether there was output to read.
  bool Drain(int timeout_ms) {
    return testing::ReadAvailable(master_, &out_, timeout_ms);
  }

  int master_ = -1;
  int commands_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  bool exited_ = false;
  std::string out_;
};

bool KeyMode(const struct termios& t) { return (t.c_lflag & (ECHO | ICANON)) == 0; }
bool Cooked(const struct termios& t) { return (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON); }

// A scan of a list read from a pipe, which lasts until the test closes it;
// Ctrl-Z on the terminal while it waits.
class StoppedScan : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = dir_ / "list";
    ASSERT_EQ(::mkfifo(list_.c_str(), 0644), 0);
    file_ = dir_.Write("clean.txt", "nothing to see");
    options_ = testing::ScanRunOptions(dir_);
    options_.env = {"NO_COLOR=1"};
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
  }

  // Starts the scan and stops it in the middle with Ctrl-Z.
  void StartAndStop(ShellJob& job) {
    ASSERT_GT(job.job(), 0);
    ASSERT_TRUE(job.Until([&] { return job.out().find("\x1b[6n") != std::string::npos; }));
    job.Send("\x1b[1;1R");
    // The program reads the list once it is in key mode.
    ASSERT_TRUE(job.Until([&] {
      writer_ = ::open(list_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return writer_ >= 0;
    })) << job.out();
    ASSERT_TRUE(KeyMode(job.Settings()));
    job.Send("\x1a");  // Ctrl-Z
    ASSERT_TRUE(job.Until([&] { return job.JobState() == 'T'; })) << job.out();
  }

  // Hands the list its one name and its end: the scan completes.
  void FinishList() {
    std::string line = file_ + "\n";
    ASSERT_EQ(::write(writer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(writer_);
    writer_ = -1;
  }

  TempDir dir_;
  std::string list_, file_;
  RunOptions options_;
  int writer_ = -1;
};

TEST_F(StoppedScan, StopGivesTheSettingsBackAndContinueEntersKeyModeAgain) {
  ShellJob job({"-list=" + list_}, options_);
  StartAndStop(job);
  // Stopped for real, with echo and line editing back for the shell.
  EXPECT_TRUE(Cooked(job.Settings()));
  job.Tell('T');
  job.Tell('F');  // fg
  ASSERT_TRUE(job.Until([&] { return job.JobState() != 'T' && KeyMode(job.Settings()); }))
      << job.out();
  // It keeps scanning and answers Ctrl-Z again the same way.
  job.Send("\x1a");
  ASSERT_TRUE(job.Until([&] { return job.JobState() == 'T'; }));
  EXPECT_TRUE(Cooked(job.Settings()));
  job.Tell('F');
  ASSERT_TRUE(job.Until([&] { return KeyMode(job.Settings()); }));
  FinishList();
  EXPECT_EQ(job.Wait(), 0) << job.out();
  EXPECT_TRUE(Cooked(job.Settings()));
  EXPECT_NE(job.out().find("----=[ Statistics ]=-"), std::string::npos) << job.out();
}

// Continued in the background, the scan leaves the shell's terminal alone:
// it is neither stopped again for touching it nor at its end, and the
// settings stay the shell's.
TEST_F(StoppedScan, ContinuedInTheBackgroundItLeavesTheTerminalAlone) {
  ShellJob job({"-list=" + list_}, options_);
  StartAndStop(job);
  job.Tell('T');
  job.Tell('B');  // bg
  ASSERT_TRUE(job.Until([&] { return job.JobState() != 'T'; }));
  FinishList();
  EXPECT_EQ(job.Wait(), 0) << job.out();
  EXPECT_TRUE(Cooked(job.Settings()));
}

}  // namespace
}  // namespace varnox
