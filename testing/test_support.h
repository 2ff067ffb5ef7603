// Test helpers: temporary trees, and running the real program on a pipe or
// on a pseudo-terminal. Header-only, used by the *_test.cc files.
#ifndef VARNOX_TESTING_TEST_SUPPORT_H_
#define VARNOX_TESTING_TEST_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pty.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnox::testing {

// Under AddressSanitizer a program needs far more address space than any
// `ulimit -v` test allows; such tests skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A fresh directory, removed with everything below it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnox-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
    ::chmod(path_.c_str(), 0755);  // reachable by the unprivileged test user
  }
  ~TempDir() {
    std::error_code ec;
    // Give back every permission a test took away, so that removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file (creating its directories) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string full = *this / name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }
  std::string Mkdir(const std::string& name) const {
    std::string full = *this / name;
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::string path_;
};

// Writes all of text to fd; false when it could not.
inline bool WriteAll(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Appends what fd has to read within timeout_ms to *out; whether there was
// anything.
inline bool ReadAvailable(int fd, std::string* out, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  out->append(buf, static_cast<std::size_t>(n));
  return true;
}

// Reads fd to its end, then closes it.
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program under test: this build's, or another build of it named by
// VARNOX_TEST_BINARY (the thread-sanitizer run of the parallel scan).
inline std::string ProgramUnderTest() {
  const char* other = std::getenv("VARNOX_TEST_BINARY");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(VARNOX_BINARY);
}

struct RunOptions {
  std::string cwd;                  // empty: the test's own
  std::vector<std::string> env;     // extra NAME=value entries
  std::vector<std::string> unset;   // names removed from the environment
  std::string stdin_text;           // fed to standard input, then end of input
  std::string program = ProgramUnderTest();
  bool as_nobody = false;           // run as the unprivileged user 65534
  // Root without CAP_FOWNER (as in some containers): it may not act as the
  // owner of other users' files.
  bool without_fowner = false;
  int stdout_fd = -1;               // on a terminal: standard output goes here instead
  // Run ends the program, and everything it started, after this many
  // seconds; 0 waits for as long as it runs.
  int timeout_seconds = 0;
};

struct RunResult {
  int exit_code = -1;  // 128 + signal when killed; 124 when the time ran out
  std::string out;
  bool timed_out = false;
};

namespace internal {

// The build directory may be closed to other users (a clone in a private
// directory), so the unprivileged user runs a copy of the program and its
// signature files from a directory everybody may enter.
inline const std::string& ProgramForNobody() {
  static const std::string path = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnox-nobody-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) std::abort();
    std::string dir = buf.data();
    ::chmod(dir.c_str(), 0755);
    std::filesystem::path build = std::filesystem::path(VARNOX_BINARY).parent_path();
    for (const char* name : {"varnox", "virscan.wsm", "virscan.irc", "virscan.trj", "virscan.ent",
                             "varnox-containers.so"}) {
      std::error_code ec;
      std::filesystem::path from = std::string(name) == "varnox" ? std::filesystem::path(ProgramUnderTest()) : build / name;
      std::filesystem::copy_file(from, std::filesystem::path(dir) / name, ec);
      ::chmod((dir + "/" + name).c_str(), 0755);
    }
    static std::string to_remove = dir;
    static pid_t owner = ::getpid();
    std::atexit([] {
      if (::getpid() != owner) return;  // a forked test child ends
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return dir + "/varnox";
  }();
  return path;
}

inline std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> r;
  for (std::string& s : v) r.push_back(s.data());
  r.push_back(nullptr);
  return r;
}

// Runs in the child: sets directory, environment and user, then execs.
[[noreturn]] inline void ExecChild(const std::vector<std::string>& args, const RunOptions& o) {
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(126);
  if (o.stdout_fd >= 0) ::dup2(o.stdout_fd, STDOUT_FILENO);
  for (const std::string& name : o.unset) ::unsetenv(name.c_str());
  for (const std::string& e : o.env) {
    std::size_t eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  if (o.as_nobody) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
  }
  // Out of the bounding set, the capability is not given to the program
  // that the child, still root, runs next.
  if (o.without_fowner && ::prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0) ::_exit(125);
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), o.program);
  if (o.as_nobody) {
    for (std::string& a : argv)
      if (a == VARNOX_BINARY || a == ProgramUnderTest()) a = ProgramForNobody();
  }
  std::vector<char*> c = CStrings(argv);
  ::execv(argv[0].c_str(), c.data());
  ::_exit(127);
}

inline int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace internal

// Runs the program with standard output on a pipe. With a time-out the
// program runs in a process group of its own, which is killed when the time
// runs out: a program that hangs, and whatever it started, ends there, and
// the run reports it as timed_out with exit code 124, as timeout(1) would.
inline RunResult Run(const std::vector<std::string>& args, const RunOptions& o = RunOptions()) {
  if (o.as_nobody) internal::ProgramForNobody();  // made before the fork
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) std::abort();
  const bool limited = o.timeout_seconds > 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (limited) ::setpgid(0, 0);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // Only standard input and output may hold the pipes: a process the
    // program leaves behind must not keep the report open.
    ::close(in[0]);
    ::close(out[1]);
    ::close(in[1]);
    ::close(out[0]);
    internal::ExecChild(args, o);
  }
  if (pid < 0) std::abort();
  // Set from both sides, so that the group exists whichever runs first.
  if (limited) ::setpgid(pid, pid);
  ::close(in[0]);
  ::close(out[1]);
  ::signal(SIGPIPE, SIG_IGN);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  RunResult r;
  // Standard input is fed while the output is read, so that neither side
  // waits for the other.
  std::size_t fed = 0;
  int input = in[1];
  if (o.stdin_text.empty()) {
    ::close(input);
    input = -1;
  } else {
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
  }
  char buf[65536];
  while (true) {
    int wait_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        r.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left);
    }
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {input, POLLOUT, 0}};
    int ready = ::poll(p, input >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (input >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::write(input, o.stdin_text.data() + fed, o.stdin_text.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) fed = o.stdin_text.size();
      if (fed == o.stdin_text.size()) {
        ::close(input);
        input = -1;
      }
    }
    if ((p[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n > 0) {
        r.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;  // the end of the output
      }
    }
  }
  if (input >= 0) ::close(input);
  ::close(out[0]);
  int status = 0;
  if (limited) {
    // The output may end before the program does: it is waited for until
    // the same deadline.
    while (!r.timed_out && ::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) r.timed_out = true;
      else ::usleep(1000);
    }
    if (r.timed_out) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.exit_code = 124;
      return r;
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  r.exit_code = internal::DecodeStatus(status);
  return r;
}

// The program on a pseudo-terminal: standard input and output are the
// terminal, as for a user at a console.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& args, const RunOptions& o = RunOptions(),
             int columns = 80) {
    if (o.as_nobody) internal::ProgramForNobody();  // made before the fork
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = static_cast<unsigned short>(columns);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) internal::ExecChild(args, o);
    if (pid_ < 0) std::abort();
  }
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads output until it holds text (true) or the time runs out (false).
  bool ReadUntil(const std::string& text, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return out_.find(text) != std::string::npos;
    }
    return true;
  }
  void Send(const std::string& bytes) {
    ssize_t ignored = ::write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }
  // Waits until bytes sent to the program wait in its terminal's input
  // queue, where it can see them (false when the time runs out, or when the
  // program read them first). The terminal hands input on in the
  // background, so a program that runs on meanwhile may not see a key sent
  // just before.
  bool WaitInputQueued(int timeout_ms = 10000) {
    int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int queued = 0;
    while ((::ioctl(slave, FIONREAD, &queued) != 0 || queued == 0) &&
           std::chrono::steady_clock::now() < deadline)
      ::usleep(1000);
    ::close(slave);
    return queued > 0;
  }
  // Reads to the end and returns the exit code.
  int Wait(int timeout_ms = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!ReadSome(100)) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          exited_ = true;
          while (ReadSome(50)) {
          }
          return internal::DecodeStatus(status);
        }
      }
    }
    return -1;
  }
  // The terminal's settings as the program left them.
  struct termios Settings() const {
    struct termios t = {};
    ::tcgetattr(master_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

 private:
  bool ReadSome(int timeout_ms) {
    return ReadAvailable(master_, &out_, timeout_ms);
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_;
};

}  // namespace varnox::testing

#endif  // VARNOX_TESTING_TEST_SUPPORT_H_
