// The sequential and the parallel scan, both reporting in walk order.
#include "cli/scan_run.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scanner/file_scanner.h"
#include "cli/scan_window.h"

namespace varnox {
namespace {

// The signals that stop a scan at the next file instead of ending the
// process in the middle of an erasure or a move.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// A stop signal held pending while the stop signals are blocked, taken now.
bool TakePendingStop() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  bool any = false;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) any = any || sigismember(&pending, s) == 1;
  if (!any) return false;
  sigset_t stops = StopSignals();
  struct timespec zero = {0, 0};
  return sigtimedwait(&stops, nullptr, &zero) > 0;
}


// Scans and reports in the walking thread, one file after the other.
class SequentialSink : public WalkSink {
 public:
  SequentialSink(FileScanner& scanner, ScanReport& reporter, std::function<bool()> stop,
                 const std::atomic<bool>* stop_flag)
      : scanner_(scanner), reporter_(reporter), stop_(std::move(stop)), stop_flag_(stop_flag) {}
  const std::atomic<bool>* StopFlag() const override { return stop_flag_; }

  bool File(const std::string& path, std::int64_t size, ListedAs listed,
            std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) override {
    if (stop_()) {
      end_ = ScanEnd::kStopped;
      return false;
    }
    reporter_.FileStarted(path, size);
    ScanVerdict verdict = scanner_.Scan(path, size, listed, dir.get());
    reporter_.FileVerdict(path, size, verdict, tree_root);
    if (verdict.fatal != SigFatal::kNone) {
      end_ = ScanEnd::kFatal;
      return false;
    }
    return true;
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    reporter_.WalkFailed(error, path, error_number);
  }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    reporter_.FileSkipped(path, size, reason);
  }

  ScanEnd end() const { return end_; }

 private:
  FileScanner& scanner_;
  ScanReport& reporter_;
  std::function<bool()> stop_;
  const std::atomic<bool>* stop_flag_;
  ScanEnd end_ = ScanEnd::kComplete;
};

}  // namespace

SigintAsStop::SigintAsStop() {
  sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  try {
    watcher_ = std::thread([this, stops] {
      while (true) {
        int s = sigwaitinfo(&stops, nullptr);
        if (done_.load(std::memory_order_acquire)) return;
        if (s <= 0) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_.load(std::memory_order_acquire)) return;
        interrupted_.store(true, std::memory_order_release);
        requested_.store(true, std::memory_order_release);
        if (on_signal_) on_signal_();
        // A second signal ends the program at once (this thread takes it
        // with the signals' own handlers): a run that cannot reach its next
        // file, such as one waiting for a list that never comes, must
        // still be stoppable.
        unblocked_ = true;
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        done_cv_.wait(lock, [this] { return done_.load(std::memory_order_acquire); });
        return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: each question takes a pending signal itself.
  }
}

SigintAsStop::~SigintAsStop() {
  if (watcher_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.store(true, std::memory_order_release);
      if (unblocked_) {
        done_cv_.notify_all();
      } else {
        // The watcher is woken by a signal of its own and sees that it is done.
        pthread_kill(watcher_.native_handle(), SIGINT);
      }
    }
    watcher_.join();
  }
  // A second Ctrl-C during the scan would end the run on unblocking; the
  // first one stopped the scan already.
  while (TakePendingStop()) {
  }
  sigset_t stops = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void SigintAsStop::OnSignal(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_signal_ = std::move(wake);
}

bool SigintAsStop::Take() {
  if (!watcher_.joinable()) return TakePendingStop();
  return interrupted_.exchange(false, std::memory_order_acq_rel);
}

ScanEnd ScanRun::Run(const std::function<bool(WalkSink&)>& walk) {
  if (stopped_) return ScanEnd::kStopped;
  ScanEnd end = options_.threads <= 1 ? RunSequential(walk) : RunParallel(walk);
  if (end == ScanEnd::kStopped) stopped_ = true;
  return end;
}

// Asked before each file is reported: a key press stays pending (it is
// discarded after the scan), a SIGINT is taken.
// A key stops the scan only when the report is on the terminal too: piped
// into a reader such as less, the keys belong to the reader.
bool ScanRun::StopRequested() {
  if (console_.OutputIsTerminal() && console_.KeyPressed()) {
    halt_.store(true, std::memory_order_relaxed);
    return true;
  }
  if (sigint_ != nullptr ? sigint_->Take() : TakePendingStop()) {
    halt_.store(true, std::memory_order_relaxed);
    by_signal_ = true;
    return true;
  }
  return false;
}

// A stop signal that the walk saw between files (no file came to ask).
bool ScanRun::SignalledMeanwhile() {
  return sigint_ != nullptr && sigint_->requested()->load(std::memory_order_acquire) &&
         StopRequested();
}

ScanEnd ScanRun::RunSequential(const std::function<bool(WalkSink&)>& walk) {
  FileScanner scanner(options_, signatures_);
  scanner.set_stop(&halt_);
  SequentialSink sink(scanner, reporter_, [this] { return StopRequested(); },
                      sigint_ != nullptr ? sigint_->requested() : nullptr);
  // The walk and the scan share this thread: only the signal watcher can
  // reach a scan in the middle of a container.
  if (sigint_ != nullptr) sigint_->OnSignal([this] { halt_.store(true, std::memory_order_relaxed); });
  walk(sink);
  if (sigint_ != nullptr) sigint_->OnSignal(nullptr);
  if (sink.end() == ScanEnd::kComplete && SignalledMeanwhile()) return ScanEnd::kStopped;
  return sink.end();
}

// The walk and the scanners run in threads of their own; this thread is the
// reporter. Its loop takes the entries in walk order as they become done,
// asks before each file whether the run is to stop, and reports; a stop or a
// fatal verdict ends the window, and the threads leave at their next step.
// Threads that cannot be started (a tight address-space limit) lower the
// count; with none to spare the scan runs in this thread.
ScanEnd ScanRun::RunParallel(const std::function<bool(WalkSink&)>& walk) {
  const std::size_t wanted = static_cast<std::size_t>(options_.threads);
  Window window(64 * wanted, sigint_ != nullptr ? sigint_->requested() : nullptr);
  std::vector<std::unique_ptr<FileScanner>> scanners;
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < wanted; ++i) {
    scanners.push_back(std::make_unique<FileScanner>(options_, signatures_));
    FileScanner& scanner = *scanners.back();
    scanner.set_stop(&halt_);
    try {
      workers.emplace_back([&window, &scanner] {
        window.ScanLoop([&scanner](const WindowItem& item) {
          return scanner.Scan(item.path, item.size, item.listed, item.dir.get());
        });
      });
    } catch (const std::system_error&) {
      scanners.pop_back();
      break;
    }
  }
  std::thread walker;
  if (!workers.empty()) {
    try {
      walker = std::thread([&] {
        walk(window);
        window.WalkDone();
      });
    } catch (const std::system_error&) {
    }
  }
  if (!walker.joinable()) {
    window.Stop();
    for (std::thread& t : workers) t.join();
    if (warn_) warn_("Warning: no scanning thread could be started; scanning in one thread.");
    return RunSequential(walk);
  }
  if (workers.size() < wanted && warn_)
    warn_("Warning: only " + std::to_string(workers.size()) + " of " + std::to_string(wanted) +
          " scanning threads could be started; scanning with " + std::to_string(workers.size()) +
          ".");

  // A stop signal ends the window at once, so that a walk that hands on
  // nothing (a list of missing names) cannot keep the reporter waiting.
  if (sigint_ != nullptr)
    sigint_->OnSignal([this, &window] {
      halt_.store(true, std::memory_order_relaxed);
      window.Stop();
    });
  ScanEnd end = ScanEnd::kComplete;
  WindowItem item;
  while (end == ScanEnd::kComplete && window.Next(&item)) {
    if (item.skipped) {
      reporter_.FileSkipped(item.path, item.size, item.skip);
      continue;
    }
    if (!item.is_file) {
      reporter_.WalkFailed(item.error, item.path, item.error_number);
      continue;
    }
    if (StopRequested()) {
      end = ScanEnd::kStopped;
      break;
    }
    reporter_.FileStarted(item.path, item.size);
    reporter_.FileVerdict(item.path, item.size, item.verdict, item.tree_root);
    if (item.verdict.fatal != SigFatal::kNone) end = ScanEnd::kFatal;
  }
  if (sigint_ != nullptr) sigint_->OnSignal(nullptr);
  if (end == ScanEnd::kComplete && SignalledMeanwhile()) end = ScanEnd::kStopped;
  window.Stop();
  walker.join();
  for (std::thread& t : workers) t.join();
  return end;
}

}  // namespace varnox
