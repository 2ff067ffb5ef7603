// Start-up cost: the program over an empty folder and /bin/true, run in
// turns in every iteration. Counters: wall and CPU (user + system) time and
// page faults of each, and the program's ratio to /bin/true in both times
// (the goal is at most 2.5). Every shard of a sharded scan and every mail a
// filter hands over pays this once.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

// The page faults of every child waited for so far.
long ChildFaults() {
  struct rusage usage = {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// A run of the program or of /bin/true, which must end with exit 0, and the
// page faults it took.
varnox::bench::RunCost RunOnce(const std::vector<std::string>& args, const std::string& cwd,
                               long* faults = nullptr) {
  long before = ChildFaults();
  varnox::bench::RunCost cost = varnox::bench::TimeRunCost(args, cwd, 0);
  if (faults != nullptr) *faults += ChildFaults() - before;
  return cost;
}

void BM_StartUpOnAnEmptyFolder(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "varnox-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string empty = pattern;
  const std::vector<std::string> program = {VARNOX_BINARY, empty, "-stdout"};
  const std::vector<std::string> truth = {"/bin/true"};
  RunOnce(program, empty);  // warms the caches
  RunOnce(truth, empty);
  varnox::bench::RunCost ours, theirs;
  long our_faults = 0, their_faults = 0;
  for (auto _ : state) {
    varnox::bench::RunCost a = RunOnce(program, empty, &our_faults);
    varnox::bench::RunCost b = RunOnce(truth, empty, &their_faults);
    ours.wall += a.wall;
    ours.cpu += a.cpu;
    theirs.wall += b.wall;
    theirs.cpu += b.cpu;
    state.SetIterationTime(a.wall);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["varnox_ms"] = 1e3 * ours.wall / n;
  state.counters["true_ms"] = 1e3 * theirs.wall / n;
  state.counters["varnox_cpu_ms"] = 1e3 * ours.cpu / n;
  state.counters["true_cpu_ms"] = 1e3 * theirs.cpu / n;
  state.counters["varnox_faults"] = static_cast<double>(our_faults) / n;
  state.counters["true_faults"] = static_cast<double>(their_faults) / n;
  state.counters["ratio"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
  state.counters["cpu_ratio"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
  fs::remove_all(empty);
}
BENCHMARK(BM_StartUpOnAnEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
