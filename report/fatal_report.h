// A fatal report under way: its lines mirrored to standard error, its
// message gathered for the JSON report, and the error and totals objects
// that end that report.
#ifndef VARNOX_REPORT_FATAL_REPORT_H_
#define VARNOX_REPORT_FATAL_REPORT_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "report/totals.h"

namespace varnox {

class ReportLines;

// The lines of a fatal report also go to standard error (the report on
// standard output may be a JSON stream, or muted), and the JSON report,
// when there is one, ends with an error object and the totals.
class FatalReport {
 public:
  // A fatal report begins: from now on each line is mirrored.
  void Begin();
  bool On() const { return on_; }
  // The JSON report the end writes into (null for none; totals may be null
  // before the scan).
  void SetJson(std::FILE* json, const Totals* totals);
  // Adds to the message without writing a line.
  void NoteMessage(std::string_view text);
  // A line of the report as written: to standard error, and into the message
  // unless it is a frame title.
  void Mirror(std::string_view text);
  // The error object and the totals, both with the exit code, into the JSON
  // report; nothing when no fatal report began or no JSON report is open.
  void WriteJson(int exit_code) const;

 private:
  bool on_ = false;
  std::string message_;
  std::FILE* json_ = nullptr;
  const Totals* totals_ = nullptr;
};

// A file the run cannot do without (a signature file, the log, the list,
// the JSON file) is missing or cannot be opened: writes the report, closes
// the log and gives the exit code the run ends with.
[[nodiscard]] int ReportMissingFile(ReportLines& lines, std::string_view name);

}  // namespace varnox

#endif  // VARNOX_REPORT_FATAL_REPORT_H_
