// The sequential and the parallel scan, both reporting in walk order.
#include "cli/scan_run.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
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

// The entries the window holds for `threads` scanning threads: deep enough
// that while one scanner reads a large archive for a second, the others go
// on through the thousands of small files after it instead of waiting for
// the window to move (the reporter keeps walk order, so every entry behind
// the archive waits in the window until it is done). A slot holds a name
// and a verdict, a few hundred bytes: 8192 per thread is a few MB.
// An entry may hold a descriptor (its file, or its directory shared with
// the directory's other entries), so the window keeps to a quarter of the
// process's descriptors, and never below the 64 per thread it always had.
std::size_t WindowSlots(std::size_t threads) {
  const std::uint64_t slots = std::min<std::uint64_t>(8192 * threads, DescriptorLimit() / 4);
  return std::max<std::size_t>(static_cast<std::size_t>(slots), 64 * threads);
}

// The files the walk may open before a scanner takes them, per thread:
// enough that no scanner waits for the walk between its batches, and few
// enough that a file is read while what its opening brought into the
// caches is still there (a walk free to fill a window of 5,000 entries
// made a tree of small files 1.35 times as slow as one held to 128).
constexpr std::size_t kFilesAheadPerThread = 64;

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
  // stop(size, files_before) is asked before each file.
  SequentialSink(FileScanner& scanner, ScanReport& reporter,
                 std::function<bool(std::int64_t, std::uint64_t)> stop,
                 const std::atomic<bool>* stop_flag)
      : scanner_(scanner), reporter_(reporter), stop_(std::move(stop)), stop_flag_(stop_flag) {}
  const std::atomic<bool>* StopFlag() const override { return stop_flag_; }

  bool File(const std::string& path, std::int64_t size, ListedAs listed,
            std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) override {
    return ScanFile(path, size, listed, tree_root, dir.get(), nullptr);
  }
  bool FileOpened(const std::string& path, OpenedFile& file, std::string_view tree_root) override {
    return ScanFile(path, static_cast<std::int64_t>(file.size()), ListedAs::kRegular, tree_root,
                    nullptr, &file);
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    reporter_.WalkFailed(error, path, error_number);
  }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    reporter_.FileSkipped(path, size, reason);
  }

  ScanEnd end() const { return end_; }

 private:
  bool ScanFile(const std::string& path, std::int64_t size, ListedAs listed,
                std::string_view tree_root, const OpenDirectory* dir, OpenedFile* opened) {
    if (stop_(size, files_++)) {
      end_ = ScanEnd::kStopped;
      return false;
    }
    reporter_.FileStarted(path, size);
    ScanVerdict verdict = scanner_.Scan(path, size, listed, dir, opened);
    reporter_.FileVerdict(path, size, verdict, tree_root);
    if (verdict.fatal != SigFatal::kNone) {
      end_ = ScanEnd::kFatal;
      return false;
    }
    return true;
  }

  FileScanner& scanner_;
  ScanReport& reporter_;
  std::function<bool(std::int64_t, std::uint64_t)> stop_;
  const std::atomic<bool>* stop_flag_;
  std::uint64_t files_ = 0;
  ScanEnd end_ = ScanEnd::kComplete;
};

// Passes the walk's entries on to the sink that start() gives at the first
// of them.
class StartAtFirstEntry : public WalkSink {
 public:
  StartAtFirstEntry(std::function<WalkSink&()> start, const std::atomic<bool>* stop_flag)
      : start_(std::move(start)), stop_flag_(stop_flag) {}
  const std::atomic<bool>* StopFlag() const override {
    return target_ != nullptr ? target_->StopFlag() : stop_flag_;
  }
  bool File(const std::string& path, std::int64_t size, ListedAs listed,
            std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) override {
    return Target().File(path, size, listed, tree_root, dir);
  }
  bool FileOpened(const std::string& path, OpenedFile& file, std::string_view tree_root) override {
    return Target().FileOpened(path, file, tree_root);
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    Target().Error(error, path, error_number);
  }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    Target().Skipped(path, size, reason);
  }

 private:
  WalkSink& Target() {
    if (target_ == nullptr) target_ = &start_();
    return *target_;
  }
  std::function<WalkSink&()> start_;
  const std::atomic<bool>* stop_flag_;
  WalkSink* target_ = nullptr;
};

}  // namespace

SigintAsStop::SigintAsStop() : stops_(StopSignals()) {
  pthread_sigmask(SIG_BLOCK, &stops_, nullptr);
}

void SigintAsStop::Watch() {
  if (watch_tried_) return;
  watch_tried_ = true;
  const sigset_t stops = stops_;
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
  pthread_sigmask(SIG_UNBLOCK, &stops_, nullptr);
}

void SigintAsStop::OnSignal(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_signal_ = std::move(wake);
}

bool SigintAsStop::Take() {
  if (!watcher_.joinable()) {
    if (!TakePendingStop()) return false;
    requested_.store(true, std::memory_order_release);
    return true;
  }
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
// Without the watching thread nobody saw it: it is still pending, and only
// a signal counts here, not a key.
bool ScanRun::SignalledMeanwhile() {
  if (sigint_ == nullptr) return false;
  if (!sigint_->watching()) {
    if (!sigint_->Take()) return false;
    halt_.store(true, std::memory_order_relaxed);
    by_signal_ = true;
    return true;
  }
  return sigint_->requested()->load(std::memory_order_acquire) && StopRequested();
}

// Before each file of a walk on one thread: the watching thread is started
// at the second file or at a first one too large to be read in one go, so
// that a run over one small file needs none. A signal that came before is
// still taken by this question, as it was before the file.
bool ScanRun::StopBeforeFile(std::int64_t size, std::uint64_t files_before) {
  if (StopRequested()) return true;
  if (sigint_ != nullptr && (files_before > 0 || size > kSmallFile)) sigint_->Watch();
  return false;
}

ScanEnd ScanRun::RunSequential(const std::function<bool(WalkSink&)>& walk) {
  FileScanner scanner(options_, signatures_);
  scanner.set_stop(&halt_);
  SequentialSink sink(scanner, reporter_,
                      [this](std::int64_t size, std::uint64_t files_before) {
                        return StopBeforeFile(size, files_before);
                      },
                      sigint_ != nullptr ? sigint_->requested() : nullptr);
  // The walk and the scan share this thread: only the signal watcher can
  // reach a scan in the middle of a container.
  if (sigint_ != nullptr) sigint_->OnSignal([this] { halt_.store(true, std::memory_order_relaxed); });
  walk(sink);
  if (sigint_ != nullptr) sigint_->OnSignal(nullptr);
  if (sink.end() == ScanEnd::kComplete && SignalledMeanwhile()) return ScanEnd::kStopped;
  return sink.end();
}

namespace {

// A window entry's scan by one scanner.
auto ScanWith(FileScanner& scanner) {
  return [&scanner](const WindowItem& item, OpenedFile& opened) {
    return scanner.Scan(item.path, item.size, item.listed, item.dir.get(), &opened);
  };
}

}  // namespace

// The walk runs in this thread; at its first entry the scanners start in
// threads of their own, and so does the reporter, so that a walk that meets
// nothing (an empty folder) starts no thread. While the scanners have files
// enough, the walk scans small ones itself, with a scanner of its own. The
// reporter's loop takes the entries in walk order as they become done, asks
// before each file whether the run is to stop, and reports; a stop or a
// fatal verdict ends the window, and the threads leave at their next step.
// Threads that cannot be started (a tight address-space limit) lower the
// count; with none to spare the scan runs in this thread.
ScanEnd ScanRun::RunParallel(const std::function<bool(WalkSink&)>& walk) {
  const std::size_t wanted = static_cast<std::size_t>(options_.threads);
  Window window(WindowSlots(wanted), sigint_ != nullptr ? sigint_->requested() : nullptr,
                Window::kHeldMembers, kFilesAheadPerThread * wanted);
  std::vector<std::unique_ptr<FileScanner>> scanners;
  std::vector<std::thread> workers;
  std::thread reporter;
  ScanEnd end = ScanEnd::kComplete;
  // The one-thread scan, when no thread could be started.
  std::unique_ptr<FileScanner> single;
  std::unique_ptr<FileScanner> helper;
  std::unique_ptr<SequentialSink> sequential;

  auto start = [&]() -> WalkSink& {
    if (sigint_ != nullptr) sigint_->Watch();
    for (std::size_t i = 0; i < wanted; ++i) {
      scanners.push_back(std::make_unique<FileScanner>(options_, signatures_));
      FileScanner& scanner = *scanners.back();
      scanner.set_stop(&halt_);
      try {
        workers.emplace_back([&window, &scanner] { window.ScanLoop(ScanWith(scanner)); });
      } catch (const std::system_error&) {
        scanners.pop_back();
        break;
      }
    }
    if (!workers.empty()) {
      helper = std::make_unique<FileScanner>(options_, signatures_);
      helper->set_stop(&halt_);
      window.SetHelper(ScanWith(*helper));
      try {
        reporter = std::thread([&] { end = ReportInWalkOrder(window); });
      } catch (const std::system_error&) {
      }
    }
    if (!reporter.joinable()) {
      window.Stop();
      for (std::thread& t : workers) t.join();
      workers.clear();
      if (warn_) warn_("Warning: no scanning thread could be started; scanning in one thread.");
      single = std::make_unique<FileScanner>(options_, signatures_);
      single->set_stop(&halt_);
      sequential = std::make_unique<SequentialSink>(
          *single, reporter_,
          [this](std::int64_t, std::uint64_t) { return StopRequested(); },
          sigint_ != nullptr ? sigint_->requested() : nullptr);
      if (sigint_ != nullptr)
        sigint_->OnSignal([this] { halt_.store(true, std::memory_order_relaxed); });
      return *sequential;
    }
    if (workers.size() < wanted && warn_)
      warn_("Warning: only " + std::to_string(workers.size()) + " of " + std::to_string(wanted) +
            " scanning threads could be started; scanning with " +
            std::to_string(workers.size()) + ".");
    // A stop signal ends the window at once, so that a walk that hands on
    // nothing (a list of missing names) cannot keep the reporter waiting.
    if (sigint_ != nullptr)
      sigint_->OnSignal([this, &window] {
        halt_.store(true, std::memory_order_relaxed);
        window.Stop();
      });
    return window;
  };
  StartAtFirstEntry sink(start, sigint_ != nullptr ? sigint_->requested() : nullptr);
  walk(sink);
  if (sequential != nullptr) {
    if (sigint_ != nullptr) sigint_->OnSignal(nullptr);
    end = sequential->end();
    if (end == ScanEnd::kComplete && SignalledMeanwhile()) end = ScanEnd::kStopped;
    return end;
  }
  if (reporter.joinable()) {
    window.WalkDone();
    reporter.join();
  }
  if (sigint_ != nullptr) sigint_->OnSignal(nullptr);
  if (end == ScanEnd::kComplete && SignalledMeanwhile()) end = ScanEnd::kStopped;
  window.Stop();
  for (std::thread& t : workers) t.join();
  return end;
}

// The reporter of a parallel scan: the window's entries in walk order, until
// the walk is done, a stop, or a fatal verdict.
ScanEnd ScanRun::ReportInWalkOrder(Window& window) {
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
  // The walk in the other thread leaves at its next entry.
  if (end != ScanEnd::kComplete) window.Stop();
  return end;
}

}  // namespace varnox
