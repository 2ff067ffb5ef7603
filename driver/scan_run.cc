// The sequential and the parallel scan, both reporting in walk order.
#include "driver/scan_run.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/console.h"
#include "driver/file_scanner.h"

namespace varnox {
namespace {

// A SIGINT held pending by SigintAsStop, taken now.
bool TakePendingSigint() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1) return false;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGINT);
  struct timespec zero = {0, 0};
  return sigtimedwait(&only, nullptr, &zero) == SIGINT;
}


// Scans and reports in the walking thread, one file after the other.
class SequentialSink : public WalkSink {
 public:
  SequentialSink(FileScanner& scanner, ScanReport& reporter, std::function<bool()> stop)
      : scanner_(scanner), reporter_(reporter), stop_(std::move(stop)) {}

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
  void Error(WalkError error, const std::string& path) override { reporter_.WalkFailed(error, path); }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    reporter_.FileSkipped(path, size, reason);
  }

  ScanEnd end() const { return end_; }

 private:
  FileScanner& scanner_;
  ScanReport& reporter_;
  std::function<bool()> stop_;
  ScanEnd end_ = ScanEnd::kComplete;
};

// One entry of the walk on its way to the reporter.
struct Item {
  bool is_file = false;
  bool skipped = false;  // left out by the filter (is_file is false)
  SkipReason skip = SkipReason::kExcluded;
  WalkError error = WalkError::kPathTooLong;
  std::string path;
  std::int64_t size = 0;
  ListedAs listed = ListedAs::kUnknown;
  std::shared_ptr<const OpenDirectory> dir;  // held open for the scan
  std::string tree_root;
  bool done = false;  // scanned (a walk error is done at once)
  ScanVerdict verdict;
};

// The bounded window of entries between the walk and the reporter: entry n
// lives in slot n % capacity until it is reported, so the walk waits while
// the window is full and memory stays flat in the number of files. The
// scanners take file entries in walk order; the reporter takes entries in
// walk order once they are done.
class Window : public WalkSink {
 public:
  explicit Window(std::size_t capacity) : slots_(capacity) {}

  // The walk's side.
  bool File(const std::string& path, std::int64_t size, ListedAs listed,
            std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) override {
    std::unique_lock<std::mutex> lock(mutex_);
    Item* item = NextFree(lock);
    if (item == nullptr) return false;
    item->is_file = true;
    item->skipped = false;
    item->path = path;
    item->size = size;
    item->listed = listed;
    item->dir = dir;
    item->tree_root.assign(tree_root);
    item->done = false;
    ++pushed_;
    if (scanners_waiting_ > 0 && pushed_ - claimed_ >= kBatch) work_.notify_one();
    return true;
  }
  void Error(WalkError error, const std::string& path) override {
    std::unique_lock<std::mutex> lock(mutex_);
    Item* item = NextFree(lock);
    if (item == nullptr) return;
    item->is_file = false;
    item->skipped = false;
    item->error = error;
    item->path = path;
    item->done = true;
    ++pushed_;
    if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
  }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    std::unique_lock<std::mutex> lock(mutex_);
    Item* item = NextFree(lock);
    if (item == nullptr) return;
    item->is_file = false;
    item->skipped = true;
    item->skip = reason;
    item->path = path;
    item->size = size;
    item->done = true;
    ++pushed_;
    if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
  }
  void WalkDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    walk_done_ = true;
    work_.notify_all();
    ready_.notify_all();
  }

  // A scanner's side: scans file entries until the walk is done or the run
  // stops.
  void ScanLoop(FileScanner& scanner) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      while (claimed_ < pushed_ && !Slot(claimed_).is_file) ++claimed_;
      if (stopping_) return;
      if (claimed_ == pushed_) {
        if (walk_done_) return;
        // Woken for a batch of files (or the end), not for each one.
        ++scanners_waiting_;
        work_.wait(lock);
        --scanners_waiting_;
        continue;
      }
      // The slot is this scanner's until it is done: the walk refills only
      // reported slots, and the reporter waits for done ones.
      Item& item = Slot(claimed_++);
      lock.unlock();
      ScanVerdict verdict = scanner.Scan(item.path, item.size, item.listed, item.dir.get());
      lock.lock();
      item.verdict = verdict;
      item.done = true;
      if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
    }
  }

  // The reporter's side: the next entry in walk order once done, moved into
  // *out; false when the walk is done and everything was taken.
  bool Next(Item* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!(reported_ < pushed_ && Slot(reported_).done)) {
      reporter_waiting_ = true;
      ready_.wait(lock, [this] { return ReporterMayGoOn(); });
      reporter_waiting_ = false;
    }
    if (reported_ == pushed_) return false;
    // Copied, not moved: the slot keeps its strings' room for the next entry.
    *out = Slot(reported_);
    Slot(reported_).dir.reset();  // only entries on their way hold a directory open
    ++reported_;
    if (walker_waiting_ && WalkerMayGoOn()) space_.notify_one();
    return true;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    space_.notify_all();
    ready_.notify_all();
  }

 private:
  Item& Slot(std::uint64_t n) { return slots_[n % slots_.size()]; }

  // Each side that has to wait sleeps until a batch is ready for it, not a
  // single entry: waking a thread per file would cost more than the scan of
  // a small file.
  static constexpr std::uint64_t kBatch = 16;
  // A run of done entries from the next one to report, a batch long or all
  // there are; or the end.
  bool ReporterMayGoOn() {
    if (stopping_) return true;
    const std::uint64_t in_flight = pushed_ - reported_;
    if (in_flight == 0) return walk_done_;
    const std::uint64_t want = walk_done_ || in_flight < kBatch ? 1 : kBatch;
    for (std::uint64_t i = 0; i < want; ++i)
      if (!Slot(reported_ + i).done) return false;
    return true;
  }
  // Half the window free again.
  bool WalkerMayGoOn() { return stopping_ || pushed_ - reported_ <= slots_.size() / 2; }

  // Waits for a free slot; null once the run stops.
  Item* NextFree(std::unique_lock<std::mutex>& lock) {
    if (!stopping_ && pushed_ - reported_ >= slots_.size()) {
      walker_waiting_ = true;
      space_.wait(lock, [this] { return WalkerMayGoOn(); });
      walker_waiting_ = false;
    }
    return stopping_ ? nullptr : &Slot(pushed_);
  }

  std::mutex mutex_;
  std::condition_variable work_, space_, ready_;
  std::vector<Item> slots_;
  std::uint64_t pushed_ = 0, claimed_ = 0, reported_ = 0;
  bool walk_done_ = false;
  bool stopping_ = false;
  bool reporter_waiting_ = false, walker_waiting_ = false;
  std::size_t scanners_waiting_ = 0;
};

}  // namespace

SigintAsStop::SigintAsStop() {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGINT);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  watcher_ = std::thread([this, only] {
    while (true) {
      int s = sigwaitinfo(&only, nullptr);
      if (done_.load(std::memory_order_acquire)) return;
      if (s == SIGINT) interrupted_.store(true, std::memory_order_release);
    }
  });
}

SigintAsStop::~SigintAsStop() {
  // The watcher is woken by a SIGINT of its own and sees that it is done.
  done_.store(true, std::memory_order_release);
  pthread_kill(watcher_.native_handle(), SIGINT);
  watcher_.join();
  // A second Ctrl-C during the scan would end the run on unblocking; the
  // first one stopped the scan already.
  while (TakePendingSigint()) {
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

ScanEnd ScanRun::Run(const std::function<bool(WalkSink&)>& walk) {
  if (stopped_) return ScanEnd::kStopped;
  ScanEnd end = options_.threads <= 1 ? RunSequential(walk) : RunParallel(walk);
  if (end == ScanEnd::kStopped) stopped_ = true;
  return end;
}

// Asked before each file is reported: a key press stays pending (it is
// discarded after the scan), a SIGINT is taken.
bool ScanRun::StopRequested() {
  if (console::KeyPressed()) return true;
  return sigint_ != nullptr ? sigint_->Take() : TakePendingSigint();
}

ScanEnd ScanRun::RunSequential(const std::function<bool(WalkSink&)>& walk) {
  FileScanner scanner(options_, signatures_);
  SequentialSink sink(scanner, reporter_, [this] { return StopRequested(); });
  walk(sink);
  return sink.end();
}

// The walk and the scanners run in threads of their own; this thread is the
// reporter. Its loop takes the entries in walk order as they become done,
// asks before each file whether the run is to stop, and reports; a stop or a
// fatal verdict ends the window, and the threads leave at their next step.
ScanEnd ScanRun::RunParallel(const std::function<bool(WalkSink&)>& walk) {
  const std::size_t threads = static_cast<std::size_t>(options_.threads);
  Window window(64 * threads);
  std::thread walker([&] {
    walk(window);
    window.WalkDone();
  });
  std::vector<std::unique_ptr<FileScanner>> scanners;
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < threads; ++i) {
    scanners.push_back(std::make_unique<FileScanner>(options_, signatures_));
    FileScanner& scanner = *scanners.back();
    workers.emplace_back([&window, &scanner] { window.ScanLoop(scanner); });
  }

  ScanEnd end = ScanEnd::kComplete;
  Item item;
  while (end == ScanEnd::kComplete && window.Next(&item)) {
    if (item.skipped) {
      reporter_.FileSkipped(item.path, item.size, item.skip);
      continue;
    }
    if (!item.is_file) {
      reporter_.WalkFailed(item.error, item.path);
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
  window.Stop();
  walker.join();
  for (std::thread& t : workers) t.join();
  return end;
}

}  // namespace varnox
