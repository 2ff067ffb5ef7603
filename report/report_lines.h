// Where the report's lines go: the console (coloured by character class),
// the log, and the standard-error mirror of a fatal report; framed titles.
#ifndef VARNOX_REPORT_REPORT_LINES_H_
#define VARNOX_REPORT_REPORT_LINES_H_

#include <string_view>

#include "report/console.h"
#include "report/fatal_report.h"
#include "report/log_file.h"
#include "text/bounded_string.h"

namespace varnox {

// The frame width: the smaller of console width - 2 and 78.
int FrameWidth(const Console& console);
// "----=[ " + title + " ]=-", filled with "-" to the frame width.
Str255 FrameTitle(const Console& console, std::string_view title);

// Every line of the human report passes here, so that the log's first
// failed write is reported where it happens and a fatal report sees each of
// its lines. The three parts belong to the run; this only points at them.
class ReportLines {
 public:
  ReportLines(Console& console, LogFile& log, FatalReport& fatal)
      : console_(console), log_(log), fatal_(fatal) {}

  // Colours each character by its class on the console and copies the line
  // to the log when logging is on. The text is cut at 255 bytes.
  void Line(std::string_view text);
  // A console line without colours that never goes to the log.
  void Plain(std::string_view text);
  // An empty console line.
  void Empty();
  Str255 Frame(std::string_view title) const { return FrameTitle(console_, title); }

  void Log(std::string_view text);     // one line into the log only
  void LogRaw(std::string_view bytes);  // bytes as given
  // Writes out what the log still buffers. False once any write to the log
  // has failed.
  bool FlushLog();
  void CloseLog();

  // A report that cannot take its lines: the line goes to the console and to
  // standard error, where it is seen even when the console is not.
  void WriteFailure(std::string_view line);

  Console& console() { return console_; }
  LogFile& log() { return log_; }
  FatalReport& fatal() { return fatal_; }

 private:
  // The first failed write to the log, on the console and standard error;
  // the run goes on and ends with the exit code of a log that cannot be used.
  void ReportLogFailure();

  Console& console_;
  LogFile& log_;
  FatalReport& fatal_;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_REPORT_LINES_H_
