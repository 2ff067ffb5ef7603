// The terminal: colours, clearing, width, cursor column, key presses, and restoring its settings.
#include "report/console.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnox {
namespace {

constexpr std::size_t kOutBufferSize = 1 << 16;

// DOS colour numbers to ANSI SGR sequences; 7 is the terminal's default.
const char* const kColorCodes[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0m",
    "\x1b[0;90m", "\x1b[0;94m", "\x1b[0;92m", "\x1b[0;96m",
    "\x1b[0;91m", "\x1b[0;95m", "\x1b[0;93m", "\x1b[0;97m"};

// A signal handler gets no argument: this is the one way the handlers reach
// the console of the run, set by Console::Start and cleared by its
// destructor. Reading a lock-free atomic is async-signal-safe.
std::atomic<Console*> signalled_console{nullptr};

// Whether the terminal on standard input belongs to another job of its
// session. A job continued in the background must not touch it: the attempt
// would stop the job again (SIGTTOU) and set the shell's terminal. A terminal
// that is not the controlling one has no foreground job and counts as ours.
bool InBackground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground >= 0 && foreground != getpgrp();
}

void WriteReset() {
  static const char kReset[] = "\x1b[0m";
  ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  (void)ignored;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

// The handlers, friends of the console so that they read its state directly.
struct ConsoleSignals {
  static void Restore(int sig) {
    // Only async-signal-safe calls here.
    Console* c = signalled_console.load();
    if (c != nullptr) {
      if (c->saved_ && !InBackground()) tcsetattr(STDIN_FILENO, TCSANOW, &c->original_);
      if (c->colors_) WriteReset();
    }
    signal(sig, SIG_DFL);
    raise(sig);
  }

  // Ctrl-Z: the shell gets the terminal back with the settings it had when
  // the program started, then the process stops for real; the continue
  // handler sets the key mode again.
  static void Stop(int) {
    int saved_errno = errno;
    Console* c = signalled_console.load();
    if (c != nullptr && c->saved_ && !InBackground()) {
      tcsetattr(STDIN_FILENO, TCSANOW, &c->original_);
      if (c->colors_) WriteReset();
    }
    // SIGTSTP stays blocked in its handler: raised with the default action,
    // it stops the process once it is unblocked, and the call returns after
    // SIGCONT.
    if (c != nullptr) c->stopping_ = true;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    struct sigaction mine;
    sigaction(SIGTSTP, &sa, &mine);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    if (c != nullptr) c->stopping_ = false;
    errno = saved_errno;
  }

  static void Continue(int) {
    int saved_errno = errno;
    Console* c = signalled_console.load();
    if (c != nullptr) {
      // The next Ctrl-Z may come as soon as the key mode is back; the thread
      // that stopped may not have run on yet to take its handler back.
      if (c->stopping_) InstallHandler(SIGTSTP, Stop);
      if (c->saved_ && c->key_mode_ && !InBackground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &c->keys_);
        if (c->colors_ && c->color_ != 7) {
          const char* code = kColorCodes[c->color_ & 15];
          std::size_t length = 0;
          while (code[length] != '\0') ++length;
          ssize_t ignored = write(STDOUT_FILENO, code, length);
          (void)ignored;
        }
      }
    }
    errno = saved_errno;
  }
};

Console::~Console() {
  Console* self = this;
  signalled_console.compare_exchange_strong(self, nullptr);
  if (out_buffer_ != nullptr && !closed_) {
    // Standard output must not keep a buffer that goes with this object.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
}

void Console::Start() {
  out_tty_ = isatty(STDOUT_FILENO) == 1;
  in_tty_ = isatty(STDIN_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");
  colors_ = out_tty_ && (no_color == nullptr || no_color[0] == '\0');
  color_ = 7;
  if (out_buffer_ == nullptr) {
    out_buffer_ = std::make_unique<char[]>(kOutBufferSize);
    std::setvbuf(stdout, out_buffer_.get(), _IOFBF, kOutBufferSize);
  }
  if (in_tty_ && tcgetattr(STDIN_FILENO, &original_) == 0) saved_ = true;
  signalled_console.store(this);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = ConsoleSignals::Restore;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  // A shell without job control starts the program with SIGTSTP ignored;
  // that stays so.
  struct sigaction tstp;
  if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN)
    InstallHandler(SIGTSTP, ConsoleSignals::Stop);
  InstallHandler(SIGCONT, ConsoleSignals::Continue);
}

int Console::Width() const {
  if (!out_tty_) return 80;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void Console::SetColor(int color) {
  color &= 15;
  if (muted_ || !colors_ || color == color_) return;
  color_ = color;
  std::fputs(kColorCodes[color], stdout);
}

void Console::ClearToEol() {
  if (!muted_ && out_tty_) std::fputs("\x1b[K", stdout);
}

void Console::Write(std::string_view text) {
  if (!muted_) std::fwrite(text.data(), 1, text.size(), stdout);
}
void Console::Write(char c) {
  if (!muted_) std::fputc(c, stdout);
}

void Console::EndLine() {
  if (muted_) return;
  std::fputc('\n', stdout);
  FlushIfTerminal();
}

void Console::FlushIfTerminal() {
  if (out_tty_) std::fflush(stdout);
}

void Console::Flush() { std::fflush(stdout); }

int Console::CursorColumn() {
  if (!out_tty_ || !in_tty_ || !saved_) return 1;
  struct termios raw = original_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 1;
  std::fflush(stdout);
  static const char kQuery[] = "\x1b[6n";
  ssize_t ignored = write(STDOUT_FILENO, kQuery, sizeof kQuery - 1);
  (void)ignored;
  // The answer is ESC [ row ; col R; a terminal that stays silent for a
  // moment is taken to stand in column 1.
  char reply[32];
  std::size_t n = 0;
  while (n < sizeof reply - 1) {
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 150) <= 0) break;
    ssize_t got = read(STDIN_FILENO, reply + n, 1);
    if (got <= 0) break;
    if (reply[n++] == 'R') break;
  }
  reply[n] = '\0';
  tcsetattr(STDIN_FILENO, TCSANOW, key_mode_ ? &raw : &original_);
  if (key_mode_) EnterKeyMode();
  const char* semi = std::strchr(reply, ';');
  if (n < 6 || reply[0] != '\x1b' || reply[1] != '[' || semi == nullptr || reply[n - 1] != 'R')
    return 1;
  int col = std::atoi(semi + 1);
  return col > 0 ? col : 1;
}

void Console::EnterKeyMode() {
  if (!in_tty_ || !saved_) return;
  keys_ = original_;
  keys_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys_.c_cc[VMIN] = 1;
  keys_.c_cc[VTIME] = 0;
  key_mode_ = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys_) != 0) key_mode_ = false;
}

bool Console::KeyPressed() {
  if (!in_tty_) return false;
  struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return false;
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(pfd.revents & POLLIN)) {
      in_tty_ = false;  // the terminal went away: no more keys
      return false;
    }
  }
  return true;
}

int Console::ReadKey() {
  unsigned char c = 0;
  if (!in_tty_) return -1;
  ssize_t got = read(STDIN_FILENO, &c, 1);
  if (got <= 0) {
    in_tty_ = false;
    return -1;
  }
  return c;
}

void Console::FlushKeys() {
  while (KeyPressed())
    if (ReadKey() < 0) break;
}

void Console::RestoreTerminal() {
  if (colors_ && color_ != 7) SetColor(7);
  std::fflush(stdout);
  if (saved_ && key_mode_) {
    key_mode_ = false;
    if (!InBackground()) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
  }
}

void Console::WaitForEnter() {
  RestoreTerminal();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
  }
}

void Console::Close() {
  if (closed_) return;
  RestoreTerminal();
  std::fflush(stdout);
  std::fclose(stdout);
  closed_ = true;
}

}  // namespace varnox
