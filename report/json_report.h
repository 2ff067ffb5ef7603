// The JSON-lines report of a scan: one object per line, and the totals last.
#ifndef VARNOX_REPORT_JSON_REPORT_H_
#define VARNOX_REPORT_JSON_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "report/report_lines.h"
#include "report/scan_report.h"
#include "scanner/options.h"

namespace varnox {

// The last object of a JSON report: the run's totals and its exit code.
// The member counts appear once a run has met a container, so that a run
// that opens none (-nounpack, or no container in the tree) reads as before.
std::string TotalsJson(const Totals& totals, bool stopped, int exit_code);

// Findings, suspects and notes, under -logall the clean files and walk
// errors too, and a last object with the totals. The first line that cannot
// be written whole is reported on the console and on standard error, and no
// line is written after it: a report with a gap must not pass for a whole
// one.
class JsonReporter : public Reporter {
 public:
  // out stays open; the caller closes it after the run.
  JsonReporter(const Options& options, std::FILE* out, ReportLines& lines)
      : options_(options), out_(out), lines_(lines) {}
  // Whether a line could not be written: the report is incomplete.
  bool Failed() const { return failed_; }

  void FileStarted(const std::string&, std::int64_t) override {}
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   const Disposal& disposal) override;
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) override;
  void WalkFailed(WalkError error, const std::string& path, int error_number) override;
  void Finished(const Totals& totals, const RunEnd& end) override;

 private:
  void Line(const std::string& object);
  void NoteFailure();

  const Options& options_;
  std::FILE* out_;
  ReportLines& lines_;
  bool failed_ = false;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_JSON_REPORT_H_
