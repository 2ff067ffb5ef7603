// The bounded window between the walk, the scanning threads and the reporter
// of a parallel scan: entries go in and come out in walk order.
#ifndef VARNOX_CLI_SCAN_WINDOW_H_
#define VARNOX_CLI_SCAN_WINDOW_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "scanner/file_scanner.h"
#include "cli/walk.h"

namespace varnox {

// One entry of the walk on its way to the reporter.
struct WindowItem {
  bool is_file = false;
  bool skipped = false;  // left out by the filter (is_file is false)
  SkipReason skip = SkipReason::kExcluded;
  WalkError error = WalkError::kPathTooLong;
  int error_number = 0;  // of a directory that cannot be entered
  std::string path;
  std::int64_t size = 0;
  ListedAs listed = ListedAs::kUnknown;
  std::shared_ptr<const OpenDirectory> dir;  // held open for the scan
  std::string tree_root;
  bool done = false;  // scanned (a walk error is done at once)
  ScanVerdict verdict;
};

// Where each side of the window sleeps, for the report of a run that hangs.
struct WindowState {
  std::uint64_t pushed = 0, claimed = 0, reported = 0;
  bool walk_done = false, stopping = false;
  bool reporter_waiting = false, walker_waiting = false;
  std::size_t scanners_waiting = 0;
};

// Entry n lives in slot n % capacity until it is reported, so the walk waits
// while the window is full and memory stays flat in the number of files. The
// scanners take file entries in walk order; the reporter takes entries in
// walk order once they are done.
//
// Every side that goes to sleep first wakes the side that can make progress
// for it: the walk, before it waits for room, wakes the scanners if files
// are waiting for them, and so does the reporter before it waits for done
// entries. Without that, a file followed by a window's worth of errors or
// skipped entries (which wake no scanner on their own) left all three
// asleep.
class Window : public WalkSink {
 public:
  // Members' verdicts held by done entries before scanners wait: about 300
  // bytes each, a few hundred MB at most.
  static constexpr std::uint64_t kHeldMembers = 1u << 20;

  // stop_flag, when given, is what the walk asks between entries.
  // held_members bounds the members' verdicts that done entries may hold
  // before the scanners wait for the reporter.
  // ahead bounds the file entries the walk may put in before a scanner
  // has claimed them (the whole window when 0).
  explicit Window(std::size_t capacity, const std::atomic<bool>* stop_flag = nullptr,
                  std::uint64_t held_members = kHeldMembers, std::size_t ahead = 0)
      : held_members_limit_(held_members),
        capacity_(capacity > 0 ? capacity : 1),
        ahead_(ahead > 0 && ahead < capacity_ ? ahead : capacity_),
        block_slots_(capacity_ < kBlockSlots ? capacity_ : kBlockSlots),
        stop_flag_(stop_flag) {
    // Every side holds the lock for a few hundred nanoseconds per entry; a
    // thread that finds it taken spins for a moment rather than going to
    // sleep in the kernel, which costs more than the wait (0.93 of the time
    // on a tree of small files). The lock is not yet used by anyone here.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(mutex_.native_handle(), &attr);
    pthread_mutexattr_destroy(&attr);
  }
  const std::atomic<bool>* StopFlag() const override { return stop_flag_; }

  // The walk's side.
  bool File(const std::string& path, std::int64_t size, ListedAs listed,
            std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return PushFile(lock, path, size, listed, tree_root, dir) != nullptr;
  }
  // The descriptor goes with the entry to the scanner that claims it.
  bool FileOpened(const std::string& path, OpenedFile& file, std::string_view tree_root) override {
    std::unique_lock<std::mutex> lock(mutex_);
    OpenedFile* slot = PushFile(lock, path, static_cast<std::int64_t>(file.size()),
                                ListedAs::kRegular, tree_root, nullptr);
    if (slot == nullptr) return false;
    *slot = std::move(file);
    return true;
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    std::unique_lock<std::mutex> lock(mutex_);
    WindowItem* item = NextFree(lock);
    if (item == nullptr) return;
    item->is_file = false;
    item->skipped = false;
    item->error = error;
    item->error_number = error_number;
    item->path = path;
    item->done = true;
    Pushed();
  }
  void Skipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    std::unique_lock<std::mutex> lock(mutex_);
    WindowItem* item = NextFree(lock);
    if (item == nullptr) return;
    item->is_file = false;
    item->skipped = true;
    item->skip = reason;
    item->path = path;
    item->size = size;
    item->done = true;
    Pushed();
  }
  void WalkDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    walk_done_ = true;
    work_.notify_all();
    ready_.notify_all();
  }

  // A scanner's side: scan(item) gives the verdict of each file entry, until
  // the walk is done or the run stops; scan(item, opened) also gets the
  // descriptor the walk opened for the entry (empty when it opened none).
  template <typename ScanFn>
  void ScanLoop(ScanFn&& scan) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      SkipDoneEntries();
      if (stopping_) return;
      if (claimed_ == pushed_) {
        if (walk_done_) return;
        // Woken for a batch of files (or the end), not for each one.
        ++scanners_waiting_;
        work_.wait(lock);
        --scanners_waiting_;
        continue;
      }
      // A container's verdict holds one entry per member until it is
      // reported, and a deep window behind a slow archive could fill with
      // thousands of such verdicts. Past the bound no new entry is taken.
      // The entry to report next has been claimed (entries are claimed in
      // order, and done ones lie behind it), so either it is done and the
      // reporter drains the window, or another scanner, which waits only
      // between entries, is still at it: the wait always ends.
      if (MembersHeld()) {
        ++scanners_held_;
        // The reporter, waiting for a whole batch, now takes what is done.
        if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
        room_.wait(lock);
        --scanners_held_;
        continue;
      }
      ScanClaimed(lock, scan);
    }
  }

  // The reporter's side: the next entry in walk order once done, copied into
  // *out; false when the walk is done and everything was taken, or the run
  // stops.
  bool Next(WindowItem* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!(reported_ < pushed_ && Slot(reported_).done)) {
      WakeScannersForWaitingFiles();
      reporter_waiting_ = true;
      ready_.wait(lock, [this] { return ReporterMayGoOn(); });
      reporter_waiting_ = false;
    }
    if (stopping_ || reported_ == pushed_) return false;
    // The strings are swapped, not copied: the slot and *out each keep room
    // for the next entry, and no name is copied on the way.
    WindowItem& slot = Slot(reported_);
    out->is_file = slot.is_file;
    out->skipped = slot.skipped;
    out->skip = slot.skip;
    out->error = slot.error;
    out->error_number = slot.error_number;
    out->path.swap(slot.path);
    out->size = slot.size;
    out->listed = slot.listed;
    out->dir = std::move(slot.dir);  // only entries on their way hold a directory open
    slot.dir.reset();
    out->tree_root.swap(slot.tree_root);
    out->done = slot.done;
    held_members_ -= slot.verdict.members.size();
    out->verdict = std::move(slot.verdict);
    slot.verdict = ScanVerdict();
    ++reported_;
    if (scanners_held_ > 0 && held_members_ <= held_members_limit_) room_.notify_all();
    if (walker_waiting_ && WalkerMayGoOn()) space_.notify_one();
    return true;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    room_.notify_all();
    space_.notify_all();
    ready_.notify_all();
  }

  // The walk's own scan, for the files it takes while the scanners are
  // busy; set before the first entry goes in.
  using HelpFn = std::function<ScanVerdict(const WindowItem&, OpenedFile&)>;
  void SetHelper(HelpFn help) { help_ = std::move(help); }
  // Files up to this size the walk scans itself.
  static constexpr std::int64_t kHelpBytes = 1 << 20;

  WindowState State() {
    std::lock_guard<std::mutex> lock(mutex_);
    return WindowState{pushed_,   claimed_,          reported_,        walk_done_,
                       stopping_, reporter_waiting_, walker_waiting_, scanners_waiting_};
  }

 private:
  // Claims the next entries, a run of up to kClaimFiles small files of
  // kClaimBytes together (or one file over kHelpBytes) with the walk's
  // errors and skipped entries between them, and scans the files outside
  // the lock. The next entry is a file. The run's slots are this scanner's
  // until they are done: the walk refills only reported slots, and the
  // reporter waits for done ones.
  template <typename ScanFn>
  void ScanClaimed(std::unique_lock<std::mutex>& lock, ScanFn& scan) {
    // The slots' addresses are taken under the lock: the walk may add a
    // block of slots meanwhile, which moves the list of blocks (never a
    // block).
    SlotOf* files[kClaimFiles];
    std::size_t count = 0;
    std::int64_t bytes = 0;
    while (claimed_ < pushed_ && count < kClaimFiles && bytes < kClaimBytes) {
      SlotOf& next = At(claimed_);
      if (next.item.is_file) {
        const bool large = next.item.size > kHelpBytes;
        if (large && count > 0) break;
        files[count++] = &next;
        bytes += next.item.size;
        ++claimed_;
        if (large) break;
      } else {
        ++claimed_;
      }
    }
    if (walker_waiting_ && WalkerMayGoOn()) space_.notify_one();
    lock.unlock();
    // No other side reads a claimed slot's verdict before it is done.
    for (std::size_t k = 0; k < count; ++k) {
      SlotOf& slot = *files[k];
      if constexpr (std::is_invocable_v<ScanFn&, const WindowItem&, OpenedFile&>)
        slot.item.verdict = scan(static_cast<const WindowItem&>(slot.item), slot.opened);
      else
        slot.item.verdict = scan(static_cast<const WindowItem&>(slot.item));
      slot.opened.Reset();
    }
    lock.lock();
    for (std::size_t k = 0; k < count; ++k) {
      held_members_ += files[k]->item.verdict.members.size();
      files[k]->item.done = true;
    }
    if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
  }

  bool MembersHeld() const { return held_members_ > held_members_limit_ && claimed_ > reported_; }

  // Slot n % capacity; its block exists once the walk has reached it.
  struct SlotOf;
  SlotOf& At(std::uint64_t n) {
    const std::size_t i = static_cast<std::size_t>(n % capacity_);
    return (*blocks_[i / block_slots_])[i % block_slots_];
  }
  WindowItem& Slot(std::uint64_t n) { return At(n).item; }

  // Each side that has to wait sleeps until a batch is ready for it, not a
  // single entry: waking a thread per file would cost more than the scan of
  // a small file.
  static constexpr std::uint64_t kBatch = 16;
  // The files a scanner takes at once: one lock for several small files,
  // where each entry's own turn through the lock, shared by every thread,
  // cost more than the scan of a small file.
  static constexpr std::size_t kClaimFiles = 8;
  // Past this many bytes a scanner takes no more, so that the other
  // scanners are not left with nothing while it reads larger files.
  static constexpr std::int64_t kClaimBytes = 64 * 1024;

  // The next entry a scanner may claim. The reporter may have passed the
  // scanners over a run of errors and skipped entries, whose slots the walk
  // may already have filled again: what lies below reported_ is never
  // claimed, or a slot would be scanned as the entry it held before.
  void SkipDoneEntries() {
    if (claimed_ < reported_) claimed_ = reported_;
    while (claimed_ < pushed_ && !Slot(claimed_).is_file) ++claimed_;
  }
  void WakeScannersForWaitingFiles() {
    SkipDoneEntries();
    if (scanners_waiting_ > 0 && claimed_ < pushed_) work_.notify_all();
  }
  // After an entry went in: scanners for a batch of unclaimed entries, the
  // reporter for a run of done ones.
  void Pushed() {
    ++pushed_;
    if (scanners_waiting_ > 0 && pushed_ - claimed_ >= kBatch) work_.notify_one();
    if (reporter_waiting_ && ReporterMayGoOn()) ready_.notify_one();
  }
  // A run of done entries from the next one to report, a batch long or all
  // there are (one, while scanners wait for the reporter to make room); or
  // the end.
  bool ReporterMayGoOn() {
    if (stopping_) return true;
    const std::uint64_t in_flight = pushed_ - reported_;
    if (in_flight == 0) return walk_done_;
    const std::uint64_t want = walk_done_ || in_flight < kBatch || scanners_held_ > 0 ? 1 : kBatch;
    for (std::uint64_t i = 0; i < want; ++i)
      if (!Slot(reported_ + i).done) return false;
    return true;
  }
  // The walk waits while the window is full, or while as many file entries
  // as `ahead` wait for a scanner: the window is deep so that scanners go
  // on past an entry that takes long, not so that the walk runs far ahead
  // of them. A file opened thousands of entries before it is read has left
  // the processor's caches, its descriptor, its inode and its pages, and is
  // then read at a cost that exceeded the scan of a small file.
  bool WalkerMustWait() {
    if (stopping_) return false;
    if (pushed_ - reported_ >= capacity_) return true;
    SkipDoneEntries();
    return pushed_ - claimed_ >= ahead_;
  }
  // Half the window and half the files ahead free again.
  bool WalkerMayGoOn() {
    if (stopping_) return true;
    if (pushed_ - reported_ > capacity_ / 2) return false;
    SkipDoneEntries();
    return pushed_ - claimed_ <= ahead_ / 2;
  }

  // Fills the next free slot with a file entry; the slot's place for an
  // opened descriptor, null once the run stops.
  OpenedFile* PushFile(std::unique_lock<std::mutex>& lock, const std::string& path,
                       std::int64_t size, ListedAs listed, std::string_view tree_root,
                       const std::shared_ptr<const OpenDirectory>& dir) {
    WindowItem* item = NextFree(lock);
    if (item == nullptr) return nullptr;
    OpenedFile* opened = &At(pushed_).opened;
    opened->Reset();
    item->is_file = true;
    item->skipped = false;
    item->path = path;
    item->size = size;
    item->listed = listed;
    item->dir = dir;
    item->tree_root.assign(tree_root);
    item->done = false;
    Pushed();
    return opened;
  }

  // Waits for a free slot; null once the run stops.
  WindowItem* NextFree(std::unique_lock<std::mutex>& lock) {
    // Rather than wait for a scanner to take the next file, the walk scans
    // it itself, if it is small enough not to keep the walk from the files
    // after it for long. On a tree of small files the walk would otherwise
    // go to sleep and be woken up every few dozen files (0.85 of the time).
    while (help_ && WalkerMustWait()) {
      SkipDoneEntries();  // also when the window is full
      if (claimed_ == pushed_ || Slot(claimed_).size > kHelpBytes || MembersHeld()) break;
      ScanClaimed(lock, help_);
    }
    if (WalkerMustWait()) {
      WakeScannersForWaitingFiles();
      walker_waiting_ = true;
      space_.wait(lock, [this] { return WalkerMayGoOn(); });
      walker_waiting_ = false;
    }
    if (stopping_) return nullptr;
    // The slots are reached in order until the first wrap, so the block a
    // new slot lies in is the next one to make.
    const std::size_t block = static_cast<std::size_t>(pushed_ % capacity_) / block_slots_;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique<std::vector<SlotOf>>(block_slots_));
    return &Slot(pushed_);
  }

  std::mutex mutex_;
  std::condition_variable work_, space_, ready_;
  // Where scanners wait while done entries hold too many members' verdicts.
  std::condition_variable room_;
  std::uint64_t held_members_ = 0;
  const std::uint64_t held_members_limit_;
  std::size_t scanners_held_ = 0;
  // The slots come in blocks, each made when the walk first reaches it, and
  // never move: a scanner keeps its slot's address outside the lock. A
  // window deep enough to keep every scanner busy while one of them reads a
  // large archive thus costs a run over a few files no more than a few slots.
  static constexpr std::size_t kBlockSlots = 256;
  struct SlotOf {
    WindowItem item;
    // The descriptor the walk opened for the entry, until its scanner takes
    // it; what a stopped run left is closed with the window.
    OpenedFile opened;
  };
  HelpFn help_;
  std::size_t capacity_;
  std::size_t ahead_;
  std::size_t block_slots_;
  std::vector<std::unique_ptr<std::vector<SlotOf>>> blocks_;
  std::uint64_t pushed_ = 0, claimed_ = 0, reported_ = 0;
  bool walk_done_ = false;
  bool stopping_ = false;
  bool reporter_waiting_ = false, walker_waiting_ = false;
  std::size_t scanners_waiting_ = 0;
  const std::atomic<bool>* stop_flag_;
};

}  // namespace varnox

#endif  // VARNOX_CLI_SCAN_WINDOW_H_
