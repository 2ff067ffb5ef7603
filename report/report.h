// Report lines, framed titles, the log file, fatal ends, clock texts and the
// statistics block.
#ifndef VARNOX_REPORT_REPORT_H_
#define VARNOX_REPORT_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/bounded_string.h"
#include "report/totals.h"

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

// A file name as it may be shown on the console or in the log, with visible
// escapes where a crafted name could drive the terminal, forge a line of the
// log or reorder what the reader sees:
//  - a byte below 32, 127 and the backslash: "\\n", "\\t", "\\r", "\\x1b",
//    "\\\\";
//  - a byte 0x80 to 0x9F that is no part of a valid UTF-8 sequence (a C1
//    control to an 8-bit terminal): "\\x80" to "\\x9f";
//  - the C1 controls U+0080 to U+009F and the bidirectional embeddings,
//    overrides and isolates U+202A to U+202E and U+2066 to U+2069 written in
//    UTF-8: "\\u" and four lowercase hexadecimal digits ("\\u0085",
//    "\\u202e"), so that "\\x.." always stands for one raw byte.
// Other valid UTF-8 and the remaining invalid bytes (0xA0 and above) pass
// as they are. The name that opens or erases the file stays untouched.
std::string ShownName(std::string_view name);

// The path cut to about n characters: first three, "..", and a tail that
// starts at a directory boundary where one is near. The tail never starts
// inside a multi-byte UTF-8 character, so that a shown name keeps no stray
// continuation byte.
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
// The device and inode of the open log, from its descriptor; false while no
// log is open. The walk uses them to pass over the program's own log.
bool LogFileIdentity(std::uint64_t* dev, std::uint64_t* ino);

// A report that cannot take its lines: the line goes to the console and to
// standard error, where it is seen even when the console is not.
void ReportWriteFailure(std::string_view line);

// Called at every fatal end before the process goes (releases run objects).
using ReleaseHook = void (*)();
void SetReleaseHook(ReleaseHook hook);
void RunReleaseHook();

[[noreturn]] void FatalFileError(std::string_view name);
// Closes standard output (and the log), restores the terminal, ends the process.
[[noreturn]] void ExitWith(int code);
// A fatal report begins: its lines go to standard error as well, and the
// exit writes an error object and the totals into the JSON report set here
// (null for none; totals may be null before the scan).
void BeginFatalReport();
void SetFatalJson(std::FILE* json, const Totals* totals);
// Adds to the fatal report's message without writing a line.
void NoteFatalMessage(std::string_view text);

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

}  // namespace varnox

#endif  // VARNOX_REPORT_REPORT_H_
