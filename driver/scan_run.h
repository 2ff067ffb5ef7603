// Run control of a scan: the walk, the file scanners (one per thread) and the
// reporter, which receives everything strictly in walk order.
#ifndef VARNOX_DRIVER_SCAN_RUN_H_
#define VARNOX_DRIVER_SCAN_RUN_H_

#include <functional>

#include "driver/options.h"
#include "driver/reporter.h"
#include "driver/walk.h"
#include "script/signature_set.h"

namespace varnox {

enum class ScanEnd {
  kComplete,  // the walk handed on everything
  kStopped,   // a key press or SIGINT stopped it
  kFatal,     // a signature lookup ended the run at a file
};

class ScanRun {
 public:
  ScanRun(const Options& options, const SignatureSet& signatures, ScanReport& reporter)
      : options_(options), signatures_(signatures), reporter_(reporter) {}

  // Runs one walk: walk hands its files and errors to the sink it is given
  // and returns false when it stopped early. With one thread everything runs
  // here; with more, the walk runs in a thread of its own, the scanners in
  // theirs, and this thread reports. Once stopped, later walks do nothing.
  ScanEnd Run(const std::function<bool(WalkSink&)>& walk);

 private:
  ScanEnd RunSequential(const std::function<bool(WalkSink&)>& walk);
  ScanEnd RunParallel(const std::function<bool(WalkSink&)>& walk);

  const Options& options_;
  const SignatureSet& signatures_;
  ScanReport& reporter_;
  bool stopped_ = false;
};

// While alive, SIGINT is held pending instead of ending the process, so that
// the scan can stop at the next file and still print its statistics.
class SigintAsStop {
 public:
  SigintAsStop();
  ~SigintAsStop();
  SigintAsStop(const SigintAsStop&) = delete;
  SigintAsStop& operator=(const SigintAsStop&) = delete;
};

}  // namespace varnox

#endif  // VARNOX_DRIVER_SCAN_RUN_H_
