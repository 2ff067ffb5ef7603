// The machine's own /usr, a real tree of programs, libraries, scripts and
// compressed documents, scanned with default switches next to a raw read of
// every file in it (`find /usr -type f -exec cat {} +`) in the same
// iteration, warm cache. Counters: both times and their ratio.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

namespace {

using varnox::bench::TimeAgainstRawRead;

void BM_UsrAgainstRawRead(benchmark::State& state) {
  const std::string tree = "/usr";
  std::vector<std::string> scan = {VARNOX_BINARY, tree, "-stdout"};
  // 0 leaves the thread count to the program (one per processor).
  if (state.range(0) != 0) scan.push_back("-threads=" + std::to_string(state.range(0)));
  varnox::bench::ScanAndRawRead t = TimeAgainstRawRead(state, scan, tree, "/tmp");
  state.counters["scan_s"] = t.scan;
  state.counters["raw_s"] = t.raw;
  state.counters["ratio"] = t.scan / t.raw;
}
BENCHMARK(BM_UsrAgainstRawRead)->ArgName("threads")->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
