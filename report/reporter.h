// The report side of a scan: what the walk and the scanners produce, received
// strictly in walk order by ScanReport, which counts, disposes of findings
// and hands everything to its report formats (Reporter).
#ifndef VARNOX_REPORT_REPORTER_H_
#define VARNOX_REPORT_REPORTER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/file_scanner.h"
#include "scanner/options.h"
#include "report/totals.h"

namespace varnox {

enum class WalkError {
  kPathTooLong,   // a directory path over the limit
  kCannotEnter,   // a directory that cannot be entered (reported under -cde)
  kListEntry,     // a name in the list file that names no file
};

// Why a file named by the walk was not examined.
enum class SkipReason { kExcluded, kTooLarge };

// What became of a finding under -del or -move.
enum class DisposalKind {
  kNone,           // neither was asked for, or a note
  kRemoved,
  kRemoveFailed,   // the name still exists after the erasure
  kOutsideTree,    // not touched: it lies outside the scanned tree
  kNotExamined,    // not touched: the name no longer is the examined file
  kMoved,
  kMoveFailed,     // the quarantine name was taken or could not be made
  kThroughLink,    // not touched: a named path passes through a link, or a
                   // move would have quarantined a link instead of the file
};

struct Disposal {
  DisposalKind kind = DisposalKind::kNone;
  std::string target;  // the quarantine path of a move
};

// How the scan ended, for the closing lines.
struct RunEnd {
  bool stopped = false;  // a key press or a stop signal stopped it
  bool by_signal = false;  // a signal (Ctrl-C, SIGTERM, SIGHUP) did
  int exit_code = 0;
};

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

// Erases or moves a finding, only while its name still refers to the file
// that was examined and lies in the scanned tree (report/disposal.cc).
class FindingDisposer {
 public:
  explicit FindingDisposer(const Options& options) : options_(options) {}
  // tree_root is the real path of the walked tree that held the file (empty
  // when the mask, the list or a file target named it: then no directory
  // on the way to the name may be a link).
  Disposal Dispose(const std::string& path, const ScanVerdict& verdict,
                   std::string_view tree_root) const;

 private:
  const Options& options_;
};

// The receiver of a scan: counts into its totals, disposes of findings
// (never of a note) and hands each event to every report format in turn.
class ScanReport {
 public:
  ScanReport(const Options& options, Totals* totals)
      : options_(options), totals_(*totals), disposer_(options) {}
  void Add(Reporter* reporter) { reporters_.push_back(reporter); }

  void FileStarted(const std::string& path, std::int64_t size);
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   std::string_view tree_root);
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason);
  void WalkFailed(WalkError error, const std::string& path, int error_number = 0);
  void Finished(const RunEnd& end);
  const Totals& totals() const { return totals_; }

 private:
  const Options& options_;
  Totals& totals_;
  FindingDisposer disposer_;
  std::vector<Reporter*> reporters_;
};

// The human report: console lines and the log.
class ConsoleReporter : public Reporter {
 public:
  explicit ConsoleReporter(const Options& options) : options_(options) {}

  void FileStarted(const std::string& path, std::int64_t size) override;
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   const Disposal& disposal) override;
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) override;
  void WalkFailed(WalkError error, const std::string& path, int error_number) override;
  void Finished(const Totals& totals, const RunEnd& end) override;

 private:
  void NotExaminedLine(const std::string& shown, int error_number);

  const Options& options_;
};

// One JSON object per line: findings, suspects and notes, under -logall the
// clean files and walk errors too, and a last object with the totals. The
// first line that cannot be written whole is reported on the console and on
// standard error, and no line is written after it: a report with a gap must
// not pass for a whole one.
class JsonReporter : public Reporter {
 public:
  // out stays open; the caller closes it after the run.
  JsonReporter(const Options& options, std::FILE* out) : options_(options), out_(out) {}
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
  bool failed_ = false;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_REPORTER_H_
