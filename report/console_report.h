// The human report of a scan: progress, findings and what became of them,
// files not examined and walk errors, on the console and in the log.
#ifndef VARNOX_REPORT_CONSOLE_REPORT_H_
#define VARNOX_REPORT_CONSOLE_REPORT_H_

#include <cstdint>
#include <string>

#include "report/report_lines.h"
#include "report/scan_report.h"
#include "scanner/options.h"

namespace varnox {

class ConsoleReporter : public Reporter {
 public:
  ConsoleReporter(const Options& options, ReportLines& lines) : options_(options), lines_(lines) {}

  void FileStarted(const std::string& path, std::int64_t size) override;
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   const Disposal& disposal) override;
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) override;
  void WalkFailed(WalkError error, const std::string& path, int error_number) override;
  void Finished(const Totals& totals, const RunEnd& end) override;

 private:
  void ShowProgress(const std::string& path);
  void FindingLine(const std::string& shown, const Str255& text);
  void NotExaminedLine(const std::string& shown, const std::string& text);
  void DisposalLines(const std::string& path, const Disposal& disposal, const MemberVerdict* cause);

  const Options& options_;
  ReportLines& lines_;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_CONSOLE_REPORT_H_
