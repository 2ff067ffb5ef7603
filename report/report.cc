// Report lines, framed titles, the log file, fatal ends, clock texts and the statistics block.
#include "report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "report/console.h"
#include "report/json_text.h"
#include "text/text.h"

namespace varnox {
namespace {

// The open log, its name for the failure report, and whether a write failed.
struct LogFile {
  std::FILE* file = nullptr;
  std::string name;
  bool failed = false;
};
LogFile g_log;

// A fatal report under way: its lines also go to standard error (the report
// on standard output may be a JSON stream, or muted), and the JSON report,
// when there is one, ends with an error object and the totals.
struct FatalReport {
  bool on = false;
  std::string message;
  std::FILE* json = nullptr;
  const Totals* totals = nullptr;
};
FatalReport g_fatal;

void MirrorFatalLine(std::string_view text) {
  if (!g_fatal.on || text.empty() || text == "\a") return;
  std::string line(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  if (line.starts_with("----=[")) return;
  if (!g_fatal.message.empty()) g_fatal.message += ' ';
  g_fatal.message += line;
}

void WriteFatalJson(int code) {
  if (!g_fatal.on || g_fatal.json == nullptr) return;
  Totals none;
  const Totals& t = g_fatal.totals != nullptr ? *g_fatal.totals : none;
  std::int64_t bytes = static_cast<std::int64_t>(t.BytesScanned) - 1;
  std::string error = "{\"kind\":\"error\",\"error\":\"fatal\",\"message\":" +
                      JsonString(g_fatal.message) + ",\"exit_code\":" + std::to_string(code) + "}\n";
  std::string totals = "{\"kind\":\"totals\",\"checked\":" + std::to_string(t.FilesChecked) +
                       ",\"found\":" + std::to_string(t.FilesFound) +
                       ",\"removed\":" + std::to_string(t.FilesRemoved) +
                       ",\"skipped\":" + std::to_string(t.FilesSkipped) +
                       ",\"not_examined\":" + std::to_string(t.FilesNotExamined) +
                       ",\"bytes\":" + std::to_string(bytes < 0 ? 0 : bytes) +
                       ",\"stopped\":false,\"exit_code\":" + std::to_string(code) + "}\n";
  std::fputs(error.c_str(), g_fatal.json);
  std::fputs(totals.c_str(), g_fatal.json);
  std::fflush(g_fatal.json);
}
ReleaseHook g_release_hook = nullptr;

// The first failed write is reported on the console and on standard error;
// the run goes on and ends with the exit code of a log that cannot be used.
void NoteLogFailure() {
  if (g_log.failed) return;
  g_log.failed = true;
  ReportWriteFailure("Error - Can not write to the log file " + ShownName(g_log.name) + "!");
}

void CheckLog() {
  if (g_log.file != nullptr && std::ferror(g_log.file)) NoteLogFailure();
}

// A log that is a pipe, a socket or a device would block the run or throw
// the report away; only a regular file is taken.
std::FILE* AdoptIfRegular(int fd, const char* mode) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}

// The code point of the well-formed UTF-8 sequence at s[i] and its length;
// 0 when the bytes there are none (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  std::size_t n;
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; *cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; *cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; *cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    *cp = *cp << 6 | (at(i + k) & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return n;
}

// Characters that a terminal takes as controls although they are valid
// UTF-8: the C1 range and the bidirectional embeddings, overrides and
// isolates, which show a name in an order other than its bytes'.
bool IsHiddenControl(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

constexpr char kHexDigits[] = "0123456789abcdef";

// The colour of one character of a report line; later rules win.
int CharColor(unsigned char c) {
  int color = 7;
  if (c < '0') color = 3;
  if (c >= 91 && c <= 96) color = 11;
  if (c > 122) color = 9;
  if (c == 254) color = 15;
  return color;
}

}  // namespace

void WriteLine(std::string_view text) {
  Str255 s(text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    console::SetColor(CharColor(s.at(i)));
    console::Write(s[i]);
  }
  LogLine(s);  // a no-op while no log is open
  console::SetColor(7);
  console::EndLine();
  MirrorFatalLine(s.view());
}

void PlainLine(std::string_view text) {
  console::Write(Str255(text).view());
  console::EndLine();
  MirrorFatalLine(Str255(text).view());
}

void BeginFatalReport() {
  g_fatal.on = true;
  g_fatal.message.clear();
}

void NoteFatalMessage(std::string_view text) {
  if (!g_fatal.message.empty()) g_fatal.message += ' ';
  g_fatal.message += text;
}

void SetFatalJson(std::FILE* json, const Totals* totals) {
  g_fatal.json = json;
  g_fatal.totals = totals;
}

void EmptyLine() { console::EndLine(); }

int FrameWidth() {
  int w = console::Width() - 2;
  return w < 78 ? w : 78;
}

Str255 FrameTitle(std::string_view title) {
  Str255 s = Str255("----=[ ") + title + " ]=-";
  std::size_t w = FrameWidth() > 0 ? static_cast<std::size_t>(FrameWidth()) : 0;
  while (s.size() < w) s += '-';
  return s;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  auto hex_byte = [&shown](unsigned char c) {
    shown += "\\x";
    shown += kHexDigits[c >> 4];
    shown += kHexDigits[c & 15];
  };
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    std::uint32_t cp = c;
    std::size_t n = c < 0x80 ? 1 : DecodeUtf8(name, i, &cp);
    if (n == 0) {
      // A byte of no character: 0x80 to 0x9F are C1 controls to an 8-bit
      // terminal; higher ones are passed on as they are.
      if (c < 0xA0) {
        hex_byte(c);
      } else {
        shown += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (n > 1) {
      if (IsHiddenControl(cp)) {
        shown += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) shown += kHexDigits[(cp >> shift) & 15];
      } else {
        shown.append(name.substr(i, n));
      }
      i += n;
      continue;
    }
    ++i;
    if (c >= 32 && c != 127 && c != '\\') {
      shown += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\\': shown += "\\\\"; break;
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case '\r': shown += "\\r"; break;
      default: hex_byte(c);
    }
  }
  return shown;
}

Str255 ShortenPath(std::string_view path, std::uint8_t n) {
  // Paths keep their full length, so the tail is taken from the whole path.
  std::string_view s = path;
  if (s.size() <= n || n <= 7) return Str255(s);
  Str255 tail(s.substr(s.size() - (n - 4)));
  std::size_t c = tail.Pos("/");
  if (c <= 16 && tail.size() >= 32 && c > 1) tail.Delete(1, c - 1);
  if (tail.size() + 5 > n) {
    // A cut inside a character would leave its continuation bytes alone.
    std::size_t from = s.size() - (n - 5);
    for (int k = 0; k < 3 && from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80; ++k)
      ++from;
    tail = Str255(s.substr(from));
  }
  return Str255(s.substr(0, 3)) + ".." + tail;
}

bool OpenLog(const std::string& path) {
  CloseLog();
  // Appending needs an existing file; only a missing one is created, and a
  // new log starts with one empty line. Neither open follows a link: one
  // planted under the log's name would make the report grow another file.
  // O_NONBLOCK: a pipe named as the log must not wait for a reader before it
  // is refused.
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_APPEND);
  bool created = false;
  if (fd < 0) {
    if (errno != ENOENT) return false;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    created = true;
  }
  g_log.file = AdoptIfRegular(fd, "a");
  if (g_log.file == nullptr) return false;
  g_log.name = path;
  g_log.failed = false;
  if (created) std::fputc('\n', g_log.file);
  return true;
}

void LogLine(std::string_view text) {
  if (g_log.file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), g_log.file);
  std::fputc('\n', g_log.file);
  CheckLog();
}

void LogRaw(std::string_view bytes) {
  if (g_log.file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), g_log.file);
  CheckLog();
}

bool FlushLog() {
  if (g_log.file != nullptr && std::fflush(g_log.file) != 0) NoteLogFailure();
  return !g_log.failed;
}

bool LogFailed() { return g_log.failed; }

bool LogFileIdentity(std::uint64_t* dev, std::uint64_t* ino) {
  struct stat st;
  if (g_log.file == nullptr || ::fstat(::fileno(g_log.file), &st) != 0) return false;
  *dev = static_cast<std::uint64_t>(st.st_dev);
  *ino = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

void ReportWriteFailure(std::string_view line) {
  PlainLine(line);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void CloseLog() {
  if (g_log.file == nullptr) return;
  bool ok = std::fflush(g_log.file) == 0;
  if (!ok) NoteLogFailure();
  std::fclose(g_log.file);
  g_log.file = nullptr;
}

void SetReleaseHook(ReleaseHook hook) { g_release_hook = hook; }

void RunReleaseHook() {
  ReleaseHook hook = g_release_hook;
  g_release_hook = nullptr;
  if (hook != nullptr) hook();
}

void FatalFileError(std::string_view name) {
  console::Loud loud;
  BeginFatalReport();
  WriteLine(FrameTitle("Fatal Error - Aborting"));
  WriteLine(Str255("File: ") + ShownName(name) + " not found or access denied! Please fix any errors!");
  RunReleaseHook();
  CloseLog();
  ExitWith(8);
}

void ExitWith(int code) {
  WriteFatalJson(code);
  console::RestoreTerminal();
  CloseLog();
  std::fflush(stdout);
  std::fclose(stdout);
  std::_Exit(code);
}

void FlushKeys() {
  while (console::KeyPressed())
    if (console::ReadKey() < 0) break;
}

double SecondsOfDay() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::time_t now = tv.tv_sec;
  struct tm local;
  localtime_r(&now, &local);
  int hundredths = static_cast<int>(tv.tv_usec / 10000);
  double s = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  if (hundredths != 0) s += (hundredths + 0.001) / 100.0;
  return s;
}

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {
struct tm LocalNow() {
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}
}  // namespace

Str255 DateStamp() {
  struct tm t = LocalNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  return Str255(buf);
}

Str255 TimeStamp() {
  struct tm t = LocalNow();
  char buf[32];
  // DOS packed time keeps seconds in units of two.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec / 2 * 2);
  return Str255(buf);
}

Str255 ElapsedText(double seconds) {
  double whole = std::trunc(seconds);
  long long t = static_cast<long long>(whole);
  long long minutes = t / 60;
  long long secs = t % 60;
  long long hundredths = static_cast<long long>(std::trunc((seconds - whole) * 100));
  char m[32], s[32], h[32];
  std::snprintf(m, sizeof m, "%02lld", minutes);
  std::snprintf(s, sizeof s, "%02lld", secs);
  std::snprintf(h, sizeof h, "%02lld", hundredths);
  // Minutes keep at most three characters.
  return Str255(BoundedString<3>(m).view()) + ":" + s + "." + BoundedString<2>(h).view();
}

namespace {

Str255 PadLeft10(std::int64_t n) {
  Str255 s = FormatNum(n);
  Str255 r;
  for (std::size_t i = s.size(); i < 10; ++i) r += ' ';
  return r + s;
}

Str255 Percent(double part, double whole) {
  if (whole < 1) return Str255("0.0");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3.1f", part / whole * 100.0);
  return Str255(buf);
}

}  // namespace

void PrintStatistics(const Totals& run, bool stopped, bool by_signal) {
  console::ClearToEol();
  EmptyLine();
  WriteLine(FrameTitle("Statistics"));
  EmptyLine();
  std::int64_t mb = static_cast<std::int64_t>(std::trunc(run.BytesScanned / 1048576.0));
  WriteLine(Str255("| Files checked ............................ ") + PadLeft10(run.FilesChecked) +
            "  " + FormatNum(mb) + " MB");
  WriteLine(Str255("| Suspicious files ......................... ") + PadLeft10(run.FilesFound) +
            "         (" + Percent(run.FilesFound, run.FilesChecked) + "%)");
  WriteLine(Str255("| Files cleaned/killed ..................... ") + PadLeft10(run.FilesRemoved) +
            "         (" + Percent(run.FilesRemoved, run.FilesFound) + "%)");
  if (run.FilesSkipped > 0)
    WriteLine(Str255("| Files excluded/skipped ................... ") + PadLeft10(run.FilesSkipped));
  if (run.FilesNotExamined > 0)
    WriteLine(Str255("| Files not examined ....................... ") + PadLeft10(run.FilesNotExamined));
  WriteLine(Str255("| Scanning time needed .....................   ") +
            ElapsedText(run.ElapsedTime) + "  hh:mm:ss (CPU)");
  EmptyLine();
  if (stopped && by_signal)
    WriteLine("| Scan stopped by a key press or Ctrl-C: not every file was examined.");
  else if (stopped)
    WriteLine("| Scan stopped by a key press: not every file was examined.");
  WriteLine(FrameTitle("Scanning finished! Have a virus free time!"));
}

}  // namespace varnox
