// Throughput of the IRC/batch scanner over a long script held in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "script/irc_scanner.h"

namespace {

std::string LongScript() {
  std::string text = "[script]\r\n";
  for (int i = 0; text.size() < (4u << 20); ++i)
    text += "n" + std::to_string(i) + "=on 1:text:*hello*:#:{ /msg $chan hi there, $nick | /timer 1 5 /echo x }\r\n";
  return text;
}

void BM_ScanIrcInput(benchmark::State& state) {
  static const std::string text = LongScript();
  for (auto _ : state) {
    varnox::IrcInput in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    varnox::IrcScanState end = varnox::ScanIrcInput(in);
    benchmark::DoNotOptimize(end.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanIrcInput);

}  // namespace
