// The report side of a scan: what the walk and the scanners produce, received
// strictly in walk order, and the console-and-log reporter of the program.
#ifndef VARNOX_DRIVER_REPORTER_H_
#define VARNOX_DRIVER_REPORTER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/file_scanner.h"
#include "driver/options.h"
#include "driver/totals.h"

namespace varnox {

enum class WalkError {
  kPathTooLong,   // a directory path over the limit
  kCannotEnter,   // a directory that cannot be entered (reported under -cde)
  kListEntry,     // a name in the list file that names no file
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A file is about to be reported (the progress line); it counts as checked.
  virtual void FileStarted(const std::string& path, std::int64_t size) = 0;
  // Its verdict. tree_root is the real path of the walked tree that held it
  // (empty when the mask or the list named it): -del erases only inside it.
  // A fatal verdict ends the run after this call.
  virtual void FileVerdict(const std::string& path, const ScanVerdict& verdict,
                           std::string_view tree_root) = 0;
  virtual void WalkFailed(WalkError error, const std::string& path) = 0;
  // The end of the scan: the totals after the last file.
  virtual void Finished(const Totals& totals) = 0;
  virtual const Totals& totals() const = 0;
};

// Today's console lines and log, counting into its own totals. Under -del it
// erases findings after the removal check; a note is never erased.
class ConsoleReporter : public Reporter {
 public:
  ConsoleReporter(const Options& options, Totals* totals) : options_(options), totals_(*totals) {}

  void FileStarted(const std::string& path, std::int64_t size) override;
  void FileVerdict(const std::string& path, const ScanVerdict& verdict,
                   std::string_view tree_root) override;
  void WalkFailed(WalkError error, const std::string& path) override;
  void Finished(const Totals& totals) override;
  const Totals& totals() const override { return totals_; }

 private:
  const Options& options_;
  Totals& totals_;
};

}  // namespace varnox

#endif  // VARNOX_DRIVER_REPORTER_H_
