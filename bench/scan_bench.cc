// Walk-and-scan speed against the raw read of the same tree: the program
// over 20,000 small clean files next to find -exec cat on them, both timed
// in every iteration. Counters: files/s of the scan, both times and their
// ratio (the goal is a ratio of at most 1.5); and the files per second of
// the same tree under 1 and 2 scanner threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using varnox::bench::ScanAndRawRead;
using varnox::bench::TimeAgainstRawRead;
using varnox::bench::TimeEachIteration;
using varnox::bench::TimeRun;

constexpr int kFiles = 20000;

// The tree, made once for the whole benchmark run and removed at exit.
struct BenchTree {
  fs::path root, tree;
  BenchTree() {
    std::string pattern = (fs::temp_directory_path() / "varnox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    tree = root / "tree";
    // 100 files per directory, 200 to 2000 bytes of plain text each:
    // nothing for any engine to name.
    for (int i = 0; i < kFiles; ++i) {
      fs::path dir = tree / ("d" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream out(dir / ("f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat")),
                        std::ios::binary);
      std::string line = "plain text line " + std::to_string(i) + " of the benchmark tree\n";
      for (std::size_t n = 0; n < 200 + static_cast<std::size_t>(i % 10) * 200; n += line.size())
        out << line;
    }
    // The signature files: the built ones beside the program, else stand-ins.
    fs::path build = fs::path(VARNOX_BINARY).parent_path();
    for (const char* ext : {"wsm", "irc", "trj"}) {
      if (!fs::exists(build / (std::string("virscan.") + ext)))
        std::ofstream(root / (std::string("virscan.") + ext));
    }
  }
  ~BenchTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const BenchTree& Tree() {
  static BenchTree t;
  return t;
}

void BM_ScanTreeAgainstRawRead(benchmark::State& state) {
  const BenchTree& t = Tree();
  const std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout"};
  ScanAndRawRead seconds = TimeAgainstRawRead(state, scan, t.tree.string(), t.root.string());
  state.counters["files_per_s"] = kFiles / seconds.scan;
  state.counters["scan_s"] = seconds.scan;
  state.counters["raw_read_s"] = seconds.raw;
  state.counters["raw_files_per_s"] = kFiles / seconds.raw;
  state.counters["ratio"] = seconds.scan / seconds.raw;
}
BENCHMARK(BM_ScanTreeAgainstRawRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same tree under 1 and 2 scanner threads. Small files cost mostly the
// walk and the opening and reading, which a second scanner shares with the
// walker; the goal is that 2 threads are no slower than 1.
void BM_ScanTreeThreads(benchmark::State& state) {
  const BenchTree& t = Tree();
  const std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout",
                                         "-threads=" + std::to_string(state.range(0))};
  state.counters["files_per_s"] = kFiles / TimeEachIteration(state, scan, t.root.string());
}
BENCHMARK(BM_ScanTreeThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
