// The terminal: colours, clearing, width, cursor column, key presses, and restoring its settings.
#include "report/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnox::console {
namespace {

struct State {
  bool initialized = false;
  bool out_tty = false;
  bool in_tty = false;
  bool colors = false;
  int color = 7;
  bool muted = false;       // -quiet: only what is written loud reaches the terminal
  bool saved = false;       // original holds the settings to restore
  // The continue handler enters the key mode again only while this is set.
  // It is set before the terminal enters key mode and cleared before the
  // terminal leaves it, so that a continue never brings back a mode the
  // program has left.
  volatile sig_atomic_t key_mode = false;
  // Set while the stop handler has SIGTSTP at its default action, so that
  // the continue handler can take the stop handler back at once.
  volatile sig_atomic_t stopping = false;
  struct termios original;
  struct termios keys;      // key mode: original without ICANON and ECHO
};
State g;

char g_out_buffer[1 << 16];

// DOS colour numbers to ANSI SGR sequences; 7 is the terminal's default.
const char* const kColorCodes[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0m",
    "\x1b[0;90m", "\x1b[0;94m", "\x1b[0;92m", "\x1b[0;96m",
    "\x1b[0;91m", "\x1b[0;95m", "\x1b[0;93m", "\x1b[0;97m"};

// Whether the terminal on standard input belongs to another job of its
// session. A job continued in the background must not touch it: the attempt
// would stop the job again (SIGTTOU) and set the shell's terminal. A terminal
// that is not the controlling one has no foreground job and counts as ours.
bool InBackground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground >= 0 && foreground != getpgrp();
}

void RestoreFromSignal(int sig) {
  // Only async-signal-safe calls here.
  if (g.saved && !InBackground()) tcsetattr(STDIN_FILENO, TCSANOW, &g.original);
  if (g.colors) {
    static const char kReset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl-Z: the shell gets the terminal back with the settings it had when the
// program started, then the process stops for real; the continue handler
// sets the key mode again.
void StopFromSignal(int) {
  int saved_errno = errno;
  if (g.saved && !InBackground()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g.original);
    if (g.colors) {
      static const char kReset[] = "\x1b[0m";
      ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
      (void)ignored;
    }
  }
  // SIGTSTP stays blocked in its handler: raised with the default action, it
  // stops the process once it is unblocked, and the call returns after
  // SIGCONT.
  g.stopping = true;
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
  g.stopping = false;
  errno = saved_errno;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void ContinueFromSignal(int) {
  int saved_errno = errno;
  // The next Ctrl-Z may come as soon as the key mode is back; the thread
  // that stopped may not have run on yet to take its handler back.
  if (g.stopping) InstallHandler(SIGTSTP, StopFromSignal);
  if (g.saved && g.key_mode && !InBackground()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g.keys);
    if (g.colors && g.color != 7) {
      const char* code = kColorCodes[g.color & 15];
      std::size_t length = 0;
      while (code[length] != '\0') ++length;
      ssize_t ignored = write(STDOUT_FILENO, code, length);
      (void)ignored;
    }
  }
  errno = saved_errno;
}

void AtExitRestore() { RestoreTerminal(); }

}  // namespace

void Init() {
  if (g.initialized) return;
  g.initialized = true;
  g.out_tty = isatty(STDOUT_FILENO) == 1;
  g.in_tty = isatty(STDIN_FILENO) == 1;
  const char* no_color = std::getenv("NO_COLOR");
  g.colors = g.out_tty && (no_color == nullptr || no_color[0] == '\0');
  g.color = 7;
  std::setvbuf(stdout, g_out_buffer, _IOFBF, sizeof g_out_buffer);
  if (g.in_tty && tcgetattr(STDIN_FILENO, &g.original) == 0) g.saved = true;
  static bool handlers = false;
  if (!handlers) {
    handlers = true;
    std::atexit(AtExitRestore);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = RestoreFromSignal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
    // A shell without job control starts the program with SIGTSTP ignored;
    // that stays so.
    struct sigaction tstp;
    if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN)
      InstallHandler(SIGTSTP, StopFromSignal);
    InstallHandler(SIGCONT, ContinueFromSignal);
  }
}

bool OutputIsTerminal() { return g.out_tty; }
bool ColorsEnabled() { return g.colors; }

int Width() {
  if (!g.out_tty) return 80;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void SetColor(int color) {
  color &= 15;
  if (g.muted || !g.colors || color == g.color) return;
  g.color = color;
  std::fputs(kColorCodes[color], stdout);
}

void ClearToEol() {
  if (!g.muted && g.out_tty) std::fputs("\x1b[K", stdout);
}

void Write(std::string_view text) {
  if (!g.muted) std::fwrite(text.data(), 1, text.size(), stdout);
}
void Write(char c) {
  if (!g.muted) std::fputc(c, stdout);
}

void EndLine() {
  if (g.muted) return;
  std::fputc('\n', stdout);
  FlushIfTerminal();
}

void SetMuted(bool muted) { g.muted = muted; }
bool Muted() { return g.muted; }

void FlushIfTerminal() {
  if (g.out_tty) std::fflush(stdout);
}

void Flush() { std::fflush(stdout); }

int CursorColumn() {
  if (!g.out_tty || !g.in_tty || !g.saved) return 1;
  struct termios raw = g.original;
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
  tcsetattr(STDIN_FILENO, TCSANOW, g.key_mode ? &raw : &g.original);
  if (g.key_mode) EnterKeyMode();
  const char* semi = std::strchr(reply, ';');
  if (n < 6 || reply[0] != '\x1b' || reply[1] != '[' || semi == nullptr || reply[n - 1] != 'R')
    return 1;
  int col = std::atoi(semi + 1);
  return col > 0 ? col : 1;
}

void EnterKeyMode() {
  if (!g.in_tty || !g.saved) return;
  g.keys = g.original;
  g.keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  g.keys.c_cc[VMIN] = 1;
  g.keys.c_cc[VTIME] = 0;
  g.key_mode = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &g.keys) != 0) g.key_mode = false;
}

bool KeyPressed() {
  if (!g.in_tty) return false;
  struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return false;
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(pfd.revents & POLLIN)) {
      g.in_tty = false;  // the terminal went away: no more keys
      return false;
    }
  }
  return true;
}

int ReadKey() {
  unsigned char c = 0;
  if (!g.in_tty) return -1;
  ssize_t got = read(STDIN_FILENO, &c, 1);
  if (got <= 0) {
    g.in_tty = false;
    return -1;
  }
  return c;
}

void RestoreTerminal() {
  if (g.colors && g.color != 7) SetColor(7);
  std::fflush(stdout);
  if (g.saved && g.key_mode) {
    g.key_mode = false;
    if (!InBackground()) tcsetattr(STDIN_FILENO, TCSANOW, &g.original);
  }
}

void WaitForEnter() {
  RestoreTerminal();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
  }
}

void ResetForTest() {
  RestoreTerminal();
  g = State();
}

}  // namespace varnox::console
