// The window of the parallel scan driven with random mixes of files, errors
// and skipped entries at several thread counts: every round must end, in
// walk order, and a round that hangs fails with where each side sleeps.
#include "cli/scan_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace varnox {
namespace {

enum class Kind { kFile, kError, kSkipped };

struct Entry {
  Kind kind;
  std::string path;
};

// Rounds per thread count; the thread-sanitizer run sets more.
int Rounds() {
  const char* text = std::getenv("VARNOX_WINDOW_ROUNDS");
  int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 1000;
}

std::string Describe(const WindowState& s) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "pushed=%llu claimed=%llu reported=%llu walk_done=%d stopping=%d "
                "reporter_waiting=%d walker_waiting=%d scanners_waiting=%zu",
                static_cast<unsigned long long>(s.pushed), static_cast<unsigned long long>(s.claimed),
                static_cast<unsigned long long>(s.reported), s.walk_done, s.stopping,
                s.reporter_waiting, s.walker_waiting, s.scanners_waiting);
  return buf;
}

// Ends a round that does not end by itself: after the time-out the window
// is stopped, so that the test can fail with the state it hung in; if even
// that does not free the threads, the process ends with the state printed.
class Watchdog {
 public:
  Watchdog(Window& window, std::chrono::seconds limit) : window_(window) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
      state_ = Describe(window_.State());
      fired_ = true;
      window_.Stop();
      if (cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      std::fprintf(stderr, "window round still hangs after Stop(): %s\n", state_.c_str());
      std::abort();
    });
  }
  ~Watchdog() { Finish(); }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }
  const std::string& state() const { return state_; }

 private:
  Window& window_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::string state_;
  std::thread thread_;
};

// One round: a random list of entries (the mix itself random, so that
// rounds of nothing but errors, or one file among hundreds of skipped
// entries, come up), a random window size, random pauses on every side and
// sometimes a stop before the end.
void RunRound(std::uint32_t seed, std::size_t threads) {
  std::mt19937 rng(seed);
  const int file_weight = static_cast<int>(rng() % 8);
  const int error_weight = static_cast<int>(rng() % 8);
  const int skip_weight = static_cast<int>(rng() % 8);
  const int total_weight = file_weight + error_weight + skip_weight + 1;
  // Windows of one slot block, and of several with the last one partly
  // used, which only a walk longer than the window wraps around.
  const std::uint32_t shape = rng() % 3;
  const std::size_t count = shape == 2 ? rng() % 1200 : rng() % 3 == 0 ? rng() % 8 : rng() % 600;
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    int r = static_cast<int>(rng() % static_cast<std::uint32_t>(total_weight));
    Kind kind = r <= file_weight ? Kind::kFile : r <= file_weight + error_weight ? Kind::kError : Kind::kSkipped;
    entries.push_back({kind, "/t/" + std::to_string(i)});
  }
  const std::size_t capacity = shape == 2       ? 257 + rng() % 500
                               : rng() % 2 == 0 ? 64 * threads
                                                : 1 + rng() % (8 * threads);
  const std::size_t stop_at = rng() % 5 == 0 ? rng() % (count + 1) : count + 1;
  const std::uint32_t pause_mask = (1u << (rng() % 6)) - 1;  // how often each side yields

  // Verdicts that hold members, and sometimes a bound on them so small that
  // the scanners wait for the reporter after almost every entry.
  const bool with_members = rng() % 2 == 0;
  const std::uint64_t held_members = rng() % 3 == 0 ? rng() % 8 : 1u << 20;
  auto members_of = [with_members](std::size_t i) -> std::size_t {
    return with_members ? (i * 2654435761u >> 7) % 4 : 0;
  };
  // A walk held to a few files ahead of the scanners, down to one, or to
  // the whole window.
  const std::size_t ahead = rng() % 2 == 0 ? 0 : 1 + rng() % (2 * capacity);
  Window window(capacity, nullptr, held_members, ahead);
  Watchdog watchdog(window, std::chrono::seconds(30));
  // How often each entry was scanned: once, or a slot was scanned again as
  // the entry it held before.
  std::vector<std::atomic<int>> scans(count);
  // How a scanner scans an entry; the walk sometimes scans small files
  // itself with the same scan.
  auto scan_entry = [&](const WindowItem& item, std::mt19937& r) {
    if ((r() & pause_mask) == 0) std::this_thread::yield();
    const std::size_t i = std::stoul(item.path.substr(3));
    scans[i].fetch_add(1, std::memory_order_relaxed);
    ScanVerdict v;
    v.text = Str255(item.path);
    v.members.resize(members_of(i));
    return v;
  };
  std::atomic<bool> walk_took_large{false};
  if (rng() % 2 == 0)
    window.SetHelper([&, r = std::mt19937(rng())](const WindowItem& item, OpenedFile&) mutable {
      if (item.size > Window::kHelpBytes) walk_took_large = true;
      return scan_entry(item, r);
    });
  // Files the walk leaves to the scanners, as too large to take itself.
  auto size_of = [](std::size_t i) -> std::int64_t {
    return i % 3 == 0 ? Window::kHelpBytes + 1 : 1;
  };
  std::thread walker([&, walk_seed = rng()] {
    std::mt19937 r(walk_seed);
    for (const Entry& e : entries) {
      if ((r() & pause_mask) == 0) std::this_thread::yield();
      switch (e.kind) {
        case Kind::kFile:
          if (!window.File(e.path, size_of(&e - entries.data()), ListedAs::kRegular, {}, nullptr))
            return window.WalkDone();
          break;
        case Kind::kError:
          window.Error(WalkError::kListEntry, e.path);
          break;
        case Kind::kSkipped:
          window.Skipped(e.path, 1, SkipReason::kExcluded);
          break;
      }
    }
    window.WalkDone();
  });
  std::vector<std::thread> scanners;
  for (std::size_t t = 0; t < threads; ++t) {
    scanners.emplace_back([&, scan_seed = rng()] {
      std::mt19937 r(scan_seed);
      window.ScanLoop([&](const WindowItem& item) { return scan_entry(item, r); });
    });
  }

  std::size_t next = 0;
  bool order_ok = true;
  WindowItem item;
  while (next < stop_at && window.Next(&item)) {
    const Entry& want = entries[next];
    const bool kind_ok = (want.kind == Kind::kFile && item.is_file) ||
                         (want.kind == Kind::kError && !item.is_file && !item.skipped) ||
                         (want.kind == Kind::kSkipped && item.skipped);
    if (item.path != want.path || !kind_ok ||
        (item.is_file && (item.verdict.text.str() != want.path ||
                          item.verdict.members.size() != members_of(next))))
      order_ok = false;
    ++next;
  }
  window.Stop();
  walker.join();
  for (std::thread& s : scanners) s.join();
  watchdog.Finish();

  ASSERT_FALSE(watchdog.fired()) << "round " << seed << " with " << threads << " threads, window "
                                 << capacity << " (" << ahead << " ahead), " << count
                                 << " entries, members held up to "
                                 << held_members << " hung: " << watchdog.state();
  EXPECT_TRUE(order_ok) << "round " << seed << ": entries out of walk order or with another's verdict";
  EXPECT_FALSE(walk_took_large) << "round " << seed << ": the walk scanned a large file itself";
  if (stop_at > count) {
    EXPECT_EQ(next, count) << "round " << seed << " lost entries";
  }
  for (std::size_t i = 0; i < count; ++i) {
    const int n = scans[i].load();
    if (entries[i].kind != Kind::kFile ? n != 0 : (i < next ? n != 1 : n > 1)) {
      ADD_FAILURE() << "round " << seed << " with " << threads << " threads: entry " << i
                    << " scanned " << n << " times";
      break;
    }
  }
}

// The process's open descriptors.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// Files the walk opened go through the window with their descriptors: each
// scanner gets the one of its entry, and whatever a stop leaves unscanned
// in the window is closed with it. No descriptor outlives the run.
TEST(ScanWindow, DescriptorsOfOpenedFilesReachTheirScannerOrAreClosed) {
  const int before = OpenDescriptors();
  for (std::size_t stop_after : {5u, 40u, 1000u}) {
    {
      Window window(16);
      Watchdog watchdog(window, std::chrono::seconds(30));
      std::atomic<int> wrong{0};
      std::vector<std::thread> scanners;
      for (int t = 0; t < 2; ++t)
        scanners.emplace_back([&] {
          window.ScanLoop([&](const WindowItem& item, OpenedFile& opened) {
            // Each descriptor is /dev/null opened for the entry of that
            // number, its number kept as the size.
            if (!opened.is_open()) {
              if (item.path.find("plain") == std::string::npos) wrong.fetch_add(1);
              return ScanVerdict();
            }
            ByteFile file;
            const std::uint64_t want = opened.size();
            if (item.size != static_cast<std::int64_t>(want) || !AdoptOpenedFile(&file, &opened) ||
                file.size() != want)
              wrong.fetch_add(1);
            return ScanVerdict();
          });
        });
      std::thread walker([&] {
        for (std::uint64_t i = 0; i < 200; ++i) {
          OpenedFile opened(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0, 0, i);
          if (!window.FileOpened("/t/" + std::to_string(i), opened, {})) break;
          if (i % 7 == 0) window.File("/t/plain" + std::to_string(i), 0, ListedAs::kRegular, {}, nullptr);
        }
        window.WalkDone();
      });
      WindowItem item;
      std::size_t seen = 0;
      while (seen < stop_after && window.Next(&item)) ++seen;
      window.Stop();
      walker.join();
      for (std::thread& s : scanners) s.join();
      watchdog.Finish();
      ASSERT_FALSE(watchdog.fired()) << watchdog.state();
      EXPECT_EQ(wrong.load(), 0);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "stopped after " << stop_after;
  }
}

TEST(ScanWindow, EveryMixOfFilesErrorsAndSkippedEntriesEndsInWalkOrder) {
  const int rounds = Rounds();
  for (std::size_t threads : {1u, 2u, 4u, 8u}) {
    for (int round = 0; round < rounds; ++round) {
      RunRound(static_cast<std::uint32_t>(round * 7919 + threads), threads);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The hang that was seen: one file, then more errors than the window holds.
// The errors wake no scanner, the walk waits for room, the reporter for the
// file: every side asleep.
TEST(ScanWindow, AFileFollowedByAWindowOfErrorsIsScanned) {
  for (std::size_t threads : {2u, 4u}) {
    Window window(64 * threads);
    Watchdog watchdog(window, std::chrono::seconds(10));
    std::vector<std::thread> scanners;
    for (std::size_t t = 0; t < threads; ++t)
      scanners.emplace_back([&] {
        window.ScanLoop([](const WindowItem&) {
          ScanVerdict v;
          v.text = Str255("Found");
          return v;
        });
      });
    // The scanners are asleep before the file arrives, as in a list read
    // from a pipe that is slow to start.
    while (window.State().scanners_waiting < threads) std::this_thread::yield();
    std::thread walker([&] {
      window.File("/t/found", 1, ListedAs::kRegular, {}, nullptr);
      for (int i = 0; i < 300; ++i) window.Error(WalkError::kListEntry, "/nonexist/" + std::to_string(i));
      window.WalkDone();
    });
    WindowItem item;
    int seen = 0;
    while (window.Next(&item)) ++seen;
    window.Stop();
    walker.join();
    for (std::thread& s : scanners) s.join();
    watchdog.Finish();
    ASSERT_FALSE(watchdog.fired()) << watchdog.state();
    EXPECT_EQ(seen, 301);
  }
}

}  // namespace
}  // namespace varnox
