// Throughput of the IRC/batch scanner over a long script held in memory,
// and of both script engines over the files of a tree of binary files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "script/irc_scanner.h"
#include "script/script_byte_source.h"
#include "script/script_engine.h"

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

// Both script engines, as the program runs them, on the files of a tree of
// binary files: random bytes of 200, 800, 2000, 4000 and 9000 bytes, 1000 of
// them. Argument plain_searches 1 searches every line plainly for every
// keyword and marker, the yardstick for the filtered searches (0).
void BM_ScriptEnginesOnRandomFiles(benchmark::State& state) {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::mt19937 random(15);
    const std::size_t sizes[] = {200, 800, 2000, 4000, 9000};
    for (int i = 0; i < 1000; ++i) {
      std::string bytes(sizes[i % 5], '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      out.push_back(std::move(bytes));
    }
    return out;
  }();
  const bool plain = state.range(0) != 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      varnox::IrcInput in(reinterpret_cast<const std::uint8_t*>(f.data()), f.size());
      benchmark::DoNotOptimize(varnox::ScanIrcInput(in, plain).bytes);
      varnox::MemoryByteSource source(f.data(), f.size());
      benchmark::DoNotOptimize(
          varnox::ScanScriptSourceWith(source, varnox::ReadScriptLineText, plain).score);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
}
BENCHMARK(BM_ScriptEnginesOnRandomFiles)->ArgName("plain_searches")->Arg(0)->Arg(1);
