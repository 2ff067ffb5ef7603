// The receiving side of a scan: what the walk and the scanners produce,
// taken strictly in walk order by ScanReport, which counts, disposes of
// findings and hands everything to its report formats (Reporter).
#ifndef VARNOX_REPORT_SCAN_REPORT_H_
#define VARNOX_REPORT_SCAN_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/disposal.h"
#include "report/totals.h"
#include "scanner/file_scanner.h"
#include "scanner/options.h"

namespace varnox {

enum class WalkError {
  kPathTooLong,   // a directory path over the limit
  kCannotEnter,   // a directory that cannot be entered (reported under -cde)
  kListEntry,     // a name in the list file that names no file
};

// Why a file named by the walk was not examined.
enum class SkipReason { kExcluded, kTooLarge };

// How the scan ended, for the closing lines.
struct RunEnd {
  bool stopped = false;  // a key press or a stop signal stopped it
  bool by_signal = false;  // a signal (Ctrl-C, SIGTERM, SIGHUP) did
  int exit_code = 0;
};

// The file and each of its members were examined and nothing was found:
// only such a file is reported clean. A container whose own bytes are
// clean is not, when it holds a finding or something that could not be read.
bool WhollyClean(const ScanVerdict& verdict);

// One report format.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // A file is about to be reported (the progress line).
  virtual void FileStarted(const std::string& path, std::int64_t size) = 0;
  // Its verdict and what was done to the file. A fatal verdict ends the run
  // after this call.
  virtual void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                           const Disposal& disposal) = 0;
  virtual void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) = 0;
  // error_number: the errno of a directory that cannot be entered.
  virtual void WalkFailed(WalkError error, const std::string& path, int error_number) = 0;
  // The end of the scan: the totals after the last file.
  virtual void Finished(const Totals& totals, const RunEnd& end) = 0;
};

// The receiver of a scan: counts into its totals, disposes of findings
// (never of a note) and hands each event to every report format in turn.
class ScanReport {
 public:
  ScanReport(const Options& options, Totals* totals)
      : totals_(*totals), disposer_(options) {}
  void Add(Reporter* reporter) { reporters_.push_back(reporter); }

  void FileStarted(const std::string& path, std::int64_t size);
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   std::string_view tree_root);
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason);
  void WalkFailed(WalkError error, const std::string& path, int error_number = 0);
  void Finished(const RunEnd& end);
  const Totals& totals() const { return totals_; }

 private:
  Totals& totals_;
  FindingDisposer disposer_;
  std::vector<Reporter*> reporters_;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_SCAN_REPORT_H_
