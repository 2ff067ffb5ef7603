// A file server of archives: 2,000 zip files in 20 folders, each of 10
// members of mixed extensions and sizes (every fifth zip holds a nested zip
// of three more), scanned by the program with default switches and by
// clamscan with a database of one signature, in turns in every iteration.
// Counters: both times and how many times faster the program is.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "testing/archives.h"

namespace {

namespace fs = std::filesystem;
using varnox::bench::TimeRun;
using varnox::container::testing::MakeArchive;
using varnox::container::testing::TestEntry;

struct ZipTree {
  fs::path root, tree, database;
  ZipTree() {
    std::string pattern = (fs::temp_directory_path() / "varnox-zips-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    tree = root / "tree";
    const std::size_t sizes[] = {200, 800, 2000, 4000, 9000};
    const char* extensions[] = {".com", ".exe", ".txt", ".vbs", ".bat", ".htm", ".dat", ".doc"};
    std::mt19937 rng(24);
    auto member = [&](int i, int k) {
      std::string bytes(sizes[(i + k) % 5], '\0');
      // Half text-like, half random, so that deflate has work of both kinds.
      for (char& b : bytes) b = static_cast<char>(k % 2 == 0 ? 'a' + rng() % 26 : rng());
      return TestEntry{"m" + std::to_string(k) + extensions[(i + k) % 8], bytes};
    };
    for (int i = 0; i < 2000; ++i) {
      fs::path dir = tree / ("d" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      std::vector<TestEntry> entries;
      for (int k = 0; k < 10; ++k) entries.push_back(member(i, k));
      if (i % 5 == 0) {
        std::vector<TestEntry> inner = {member(i, 10), member(i, 11), member(i, 12)};
        entries.back() = TestEntry{"nested.zip", MakeArchive("zip", inner)};
      }
      std::string zip = MakeArchive("zip", entries);
      std::ofstream(dir / ("a" + std::to_string(i) + ".zip"), std::ios::binary) << zip;
    }
    // One body signature that matches nothing here.
    database = root / "one.ndb";
    std::ofstream(database) << "Bench.One.Signature:0:*:4b5a4b5a7e7e4b5a4b5a7e7e\n";
    ::sync();
  }
  ~ZipTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_ZipTreeAgainstClamscan(benchmark::State& state) {
  static ZipTree t;
  const char* clamscan = "/usr/bin/clamscan";
  if (::access(clamscan, X_OK) != 0) {
    state.SkipWithError("clamscan is not installed (Debian: clamav)");
    return;
  }
  const std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout"};
  const std::vector<std::string> peer = {clamscan, "--no-summary", "--infected", "-r",
                                         "-d", t.database.string(), t.tree.string()};
  TimeRun(scan, t.root.string());  // warm the cache
  TimeRun(peer, t.root.string());
  double scan_s = 0, peer_s = 0;
  for (auto _ : state) {
    double s = TimeRun(scan, t.root.string());
    scan_s += s;
    peer_s += TimeRun(peer, t.root.string());
    state.SetIterationTime(s);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["varnox_s"] = scan_s / n;
  state.counters["clamscan_s"] = peer_s / n;
  state.counters["times_faster"] = peer_s / scan_s;
}
BENCHMARK(BM_ZipTreeAgainstClamscan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
