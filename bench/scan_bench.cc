// Walk-and-scan speed against the raw read of the same tree: the program
// over 20,000 small clean files next to find -exec cat on them, both timed
// in every iteration. Counters: files/s of the scan, both times and their
// ratio (the goal is a ratio of at most 1.5).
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

namespace {

namespace fs = std::filesystem;

// Runs argv with standard output on /dev/null; returns the wall seconds.
double TimeRun(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 5) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return seconds;
}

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

void BM_ScanTreeAgainstRawRead(benchmark::State& state) {
  static BenchTree t;
  const std::vector<std::string> scan = {VARNOX_BINARY, t.tree.string(), "-stdout"};
  const std::vector<std::string> raw = {
      "/bin/sh", "-c", "find '" + t.tree.string() + "' -type f -exec cat {} + > /dev/null"};
  // Warm the caches for both.
  TimeRun(scan, t.root.string());
  TimeRun(raw, t.root.string());
  double scan_total = 0, raw_total = 0;
  for (auto _ : state) {
    double s = TimeRun(scan, t.root.string());
    double r = TimeRun(raw, t.root.string());
    scan_total += s;
    raw_total += r;
    state.SetIterationTime(s);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["files_per_s"] = kFiles * n / scan_total;
  state.counters["scan_s"] = scan_total / n;
  state.counters["raw_read_s"] = raw_total / n;
  state.counters["raw_files_per_s"] = kFiles * n / raw_total;
  state.counters["ratio"] = scan_total / raw_total;
}
BENCHMARK(BM_ScanTreeAgainstRawRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

