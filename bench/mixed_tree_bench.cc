// A tree like the ones users scan: 20,000 files of random bytes in 200
// folders, sizes 200 to 9000 bytes, extensions .exe .com .dat .txt .bin .doc,
// scanned with default switches and with -all -heur, on one thread and on
// the default count, next to the floor reader (open, read 32 + 5001 bytes,
// close) on the same tree in every iteration. Counters: both times and their
// ratio.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using varnox::bench::TimeRun;

struct MixedTree {
  fs::path root, tree;
  MixedTree() {
    std::string pattern = (fs::temp_directory_path() / "varnox-mixed-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    tree = root / "tree";
    const std::size_t sizes[] = {200, 800, 2000, 4000, 9000};
    const char* extensions[] = {".exe", ".com", ".dat", ".txt", ".bin", ".doc"};
    std::mt19937 rng(15);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
      fs::path dir = tree / ("d" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      bytes.resize(sizes[i % 5]);
      for (char& b : bytes) b = static_cast<char>(rng());
      std::ofstream(dir / ("f" + std::to_string(i) + extensions[i % 6]), std::ios::binary) << bytes;
    }
    // The new files go to the disk now, not while the first runs are timed.
    ::sync();
  }
  ~MixedTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_MixedTreeAgainstFloor(benchmark::State& state) {
  static MixedTree t;
  std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout"};
  if (state.range(0) != 0) {
    scan.push_back("-all");
    scan.push_back("-heur");
  }
  // 0 leaves the thread count to the program (one per processor).
  if (state.range(1) != 0) scan.push_back("-threads=" + std::to_string(state.range(1)));
  const std::vector<std::string> floor = {VARNOX_FLOOR_READER, t.tree.string()};
  TimeRun(scan, t.root.string());  // warm the cache
  TimeRun(floor, t.root.string());
  double scan_s = 0, floor_s = 0;
  for (auto _ : state) {
    double s = TimeRun(scan, t.root.string());
    scan_s += s;
    floor_s += TimeRun(floor, t.root.string());
    state.SetIterationTime(s);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["scan_s"] = scan_s / n;
  state.counters["floor_s"] = floor_s / n;
  state.counters["ratio"] = scan_s / floor_s;
}
BENCHMARK(BM_MixedTreeAgainstFloor)->ArgNames({"all_heur", "threads"})
    ->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
