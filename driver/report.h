// Report lines, framed titles, the log file, fatal ends, clock texts and the
// statistics block.
#ifndef VARNOX_DRIVER_REPORT_H_
#define VARNOX_DRIVER_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"
#include "driver/totals.h"

namespace varnox {

// Colours each character by its class on the console and copies the line to
// the log when logging is on. The text is cut at 255 bytes.
void WriteLine(std::string_view text);
// A console line without colours that never goes to the log.
void PlainLine(std::string_view text);
// An empty console line.
void EmptyLine();

// "----=[ " + title + " ]=-", filled with "-" to the frame width.
Str255 FrameTitle(std::string_view title);
// The frame width: the smaller of console width - 2 and 78.
int FrameWidth();

// A file name as it may be shown on the console or in the log: a byte below
// 32, 127 and the backslash are written as visible escapes ("\\n", "\\x1b",
// "\\\\"), so that a crafted name can neither drive the terminal nor forge a
// line of the log. The name that opens or erases the file stays untouched.
std::string ShownName(std::string_view name);

// The path cut to about n characters: first three, "..", and a tail that
// starts at a directory boundary where one is near.
Str255 ShortenPath(std::string_view path, std::uint8_t n);

// The log file. OpenLog appends, or creates the file with one empty line.
bool OpenLog(const std::string& path);
void LogLine(std::string_view text);   // one line into the log only
void LogRaw(std::string_view bytes);   // bytes as given
// Writes out what the log still buffers. False once any write to the log has
// failed; the first failure is reported on the console and standard error.
bool FlushLog();
bool LogFailed();
void CloseLog();

// Called at every fatal end before the process goes (releases run objects).
using ReleaseHook = void (*)();
void SetReleaseHook(ReleaseHook hook);
void RunReleaseHook();

[[noreturn]] void FatalFileError(std::string_view name);
// Closes standard output (and the log), restores the terminal, ends the process.
[[noreturn]] void ExitWith(int code);

// Discards every pending key press.
void FlushKeys();

double SecondsOfDay();
// Seconds on a monotonic clock, for measuring the scan.
double MonotonicSeconds();
Str255 DateStamp();   // 05.03.2008
Str255 TimeStamp();   // 14:07:38, seconds rounded down to even
Str255 ElapsedText(double seconds);  // 03:07.25

// The statistics block after the scan; a stopped scan says so before the
// closing frame.
void PrintStatistics(const Totals& totals, bool stopped = false, bool by_signal = false);
void PrintStatistics();  // of Run()

}  // namespace varnox

#endif  // VARNOX_DRIVER_REPORT_H_
