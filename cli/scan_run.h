// Run control of a scan: the walk, the file scanners (one per thread) and the
// reporter, which receives everything strictly in walk order.
#ifndef VARNOX_CLI_SCAN_RUN_H_
#define VARNOX_CLI_SCAN_RUN_H_

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "scanner/options.h"
#include "report/console.h"
#include "report/scan_report.h"
#include "cli/walk.h"
#include "sigfiles/signature_set.h"

namespace varnox {

enum class ScanEnd {
  kComplete,  // the walk handed on everything
  kStopped,   // a key press or a stop signal stopped it
  kFatal,     // a signature lookup ended the run at a file
};

class SigintAsStop;
class Window;

class ScanRun {
 public:
  // The console is asked for key presses that stop the scan.
  ScanRun(const Options& options, const SignatureSet& signatures, ScanReport& reporter,
          Console& console)
      : options_(options), signatures_(signatures), reporter_(reporter), console_(console) {}

  // Runs one walk: walk hands its files and errors to the sink it is given
  // and returns false when it stopped early. With one thread everything runs
  // here; with more, the walk runs here and, from its first entry on, the
  // scanners and the reporter run in threads of their own. Once stopped,
  // later walks do nothing.
  ScanEnd Run(const std::function<bool(WalkSink&)>& walk);
  // Where a SIGINT is watched for; without it each file asks the process.
  void StopOnSigint(SigintAsStop* sigint) { sigint_ = sigint; }
  // Whether a stop signal (not a key) stopped a walk.
  bool stopped_by_signal() const { return by_signal_; }
  // Where a warning line goes (threads that could not be started).
  void WarnTo(std::function<void(const std::string&)> warn) { warn_ = std::move(warn); }

 private:
  // A key press or a SIGINT since the last question.
  bool StopRequested();
  bool SignalledMeanwhile();
  // A file up to this size is read in one go (the size of the scanner's cache
  // of a file's start): a run over one such file starts no watching thread.
  static constexpr std::int64_t kSmallFile = 65536;
  bool StopBeforeFile(std::int64_t size, std::uint64_t files_before);
  ScanEnd RunSequential(const std::function<bool(WalkSink&)>& walk);
  ScanEnd RunParallel(const std::function<bool(WalkSink&)>& walk);
  ScanEnd ReportInWalkOrder(Window& window);

  const Options& options_;
  const SignatureSet& signatures_;
  ScanReport& reporter_;
  Console& console_;
  SigintAsStop* sigint_ = nullptr;
  std::function<void(const std::string&)> warn_;
  // Set once the run is to stop (a stop signal, or a key seen between
  // files): every file scanner of the run reads it between two members of
  // a container, so that a long archive does not hold the stop up.
  std::atomic<bool> halt_{false};
  bool stopped_ = false;
  bool by_signal_ = false;
};

// While alive, SIGINT, SIGTERM and SIGHUP are held back instead of ending
// the process, so that the scan stops at the next file, after an erasure or
// a move is complete, and still prints its statistics. Once Watch was
// called, a thread of its own waits for the signals, so that asking costs no
// system call per file, a long container can be stopped in the middle and a
// second signal ends a run that waits for input; before that (and when no
// thread can be started) each question asks the process, which a run over
// an empty folder or one small file does once or not at all. Threads started
// while it lives keep the signals blocked.
class SigintAsStop {
 public:
  SigintAsStop();
  ~SigintAsStop();
  SigintAsStop(const SigintAsStop&) = delete;
  SigintAsStop& operator=(const SigintAsStop&) = delete;

  // Starts the watching thread unless it runs already or could not start.
  void Watch();
  bool watching() const { return watcher_.joinable(); }

  // Whether a stop signal came since the last time this was asked.
  bool Take();
  // Set for good once a stop signal came, for the walk to look at between
  // entries (before Watch, only once a question took one).
  const std::atomic<bool>* requested() const { return &requested_; }
  // Called (in the watching thread) when a stop signal comes; null for none.
  void OnSignal(std::function<void()> wake);

 private:
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> requested_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool unblocked_ = false;  // the watcher has taken the first signal
  bool watch_tried_ = false;
  sigset_t stops_;
  std::function<void()> on_signal_;
  std::thread watcher_;
};

}  // namespace varnox

#endif  // VARNOX_CLI_SCAN_RUN_H_
