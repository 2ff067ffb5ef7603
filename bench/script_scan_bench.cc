// Script-scanner speed against the raw read of the same files: 5,000 .htm,
// .vbs, .bat and .ini files of 2 to 50 KiB, scanned with and without -all,
// next to find -exec cat on them in the same iteration. Counters: MB/s of
// the scan and of the raw read, and the share of the raw speed (the goal is
// at least 0.25). The same tree with -all under 1 and 2 threads gives the
// files per second of each.
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int kFiles = 5000;

// Text that looks like what such files hold: markup, script statements,
// batch commands and settings, without anything an engine names.
const char* const kLines[] = {
    "<html><head><title>Archive index page</title></head>\r\n",
    "<p class=\"entry\">Shareware collection, disk 12, uploaded 1998</p>\r\n",
    "Dim counter, total : total = 0 : For counter = 1 To 10 : total = total + counter : Next\r\n",
    "WScript.Echo \"Total is \" & total\r\n",
    "@echo off\r\nif exist c:\\games\\setup.exe goto install\r\n",
    "[Settings]\r\nColour=7\r\nPath=c:\\utils\\bin\r\n",
    "function add(a, b) { return a + b; } var x = add(1, 2);\r\n",
    "; comment line of an ini file that explains the option below it\r\n",
};

struct ScriptTree {
  fs::path root, tree;
  double megabytes = 0;
  ScriptTree() {
    std::string pattern = (fs::temp_directory_path() / "varnox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    tree = root / "tree";
    const char* const kExtensions[] = {".htm", ".vbs", ".bat", ".ini"};
    std::size_t bytes = 0;
    unsigned seed = 12345;
    for (int i = 0; i < kFiles; ++i) {
      fs::path dir = tree / ("d" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream out(dir / ("f" + std::to_string(i) + kExtensions[i % 4]), std::ios::binary);
      seed = seed * 1103515245u + 12345u;
      std::size_t size = 2048 + (seed >> 8) % (48 * 1024);
      std::size_t written = 0;
      for (int k = 0; written < size; ++k) {
        std::string line = kLines[(i + k) % std::size(kLines)];
        out << line;
        written += line.size();
      }
      bytes += written;
    }
    megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  }
  ~ScriptTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Made once for every benchmark of this file, removed at exit.
const ScriptTree& Tree() {
  static ScriptTree t;
  return t;
}

void BM_ScriptScanAgainstRawRead(benchmark::State& state) {
  const ScriptTree& t = Tree();
  std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout"};
  if (state.range(0) != 0) scan.push_back("-all");
  ScanAndRawRead seconds = TimeAgainstRawRead(state, scan, t.tree.string(), t.root.string());
  state.counters["scan_MB_per_s"] = t.megabytes / seconds.scan;
  state.counters["raw_MB_per_s"] = t.megabytes / seconds.raw;
  state.counters["share_of_raw"] = seconds.raw / seconds.scan;
}
BENCHMARK(BM_ScriptScanAgainstRawRead)
    ->ArgName("all")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same tree with -all under 1 and 2 scanner threads: the script
// engines' line reading is CPU work, so a second core should nearly double
// the files per second (the goal is at least 1.6 times).
void BM_ScriptScanThreads(benchmark::State& state) {
  const ScriptTree& t = Tree();
  const std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout", "-all",
                                         "-threads=" + std::to_string(state.range(0))};
  state.counters["files_per_s"] = kFiles / TimeEachIteration(state, scan, t.root.string());
}
BENCHMARK(BM_ScriptScanThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
