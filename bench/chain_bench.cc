// The whole detector chain in process: the entry computation and every
// detector, on the entry samples of random files and on the crafted samples
// that reach deep into each detector.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dos/detector_chain.h"
#include "dos/entry.h"
#include "dos/sample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the pipeline does between the header read and the verdict, in the
// caller's sample. Every byte the file does not supply is zeroed once, after
// the bytes it does supply are in: the header's zeros before the entry is
// computed, then either the sample's tail after the entry bytes or all
// beyond the header. Whatever an earlier file or detector left is gone.
varnox::Str255 Examine(varnox::Sample& sample, const Bytes& file, bool heuristics) {
  using namespace varnox;
  constexpr std::size_t kHeader = 32;
  sample.length = 0;
  const std::size_t header = file.size() < kHeader ? file.size() : kHeader;
  std::memcpy(sample.bytes, file.data(), header);
  std::memset(sample.bytes + header, 0, kHeader - header);
  std::int32_t entry = GetEntryOffset(sample.bytes, static_cast<std::int64_t>(file.size()),
                                      [&](std::uint32_t at, std::uint16_t* word) {
                                        if (at + 2u > file.size()) return false;
                                        *word = static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
                                        return true;
                                      },
                                      &sample.is_program);
  if (entry >= static_cast<std::int64_t>(file.size()) && sample.is_program) return Str255("Note");
  if (entry >= 0) {
    std::size_t n = file.size() - static_cast<std::size_t>(entry);
    if (n > static_cast<std::size_t>(kSampleSize)) n = kSampleSize;
    std::memcpy(sample.bytes, file.data() + entry, n);
    std::memset(sample.bytes + n, 0, kSampleSize - n);
    sample.length = static_cast<std::uint16_t>(n);
  } else {
    std::memset(sample.bytes + kHeader, 0, kSampleSize - kHeader);
  }
  ChainInput in(sample);
  in.sample_length = sample.length;
  in.heuristics = heuristics;
  in.program_file = true;
  return RunDetectorChain(in);
}

// 20,000 files of random bytes, 200 to 9000 bytes long, the same on every run.
const std::vector<Bytes>& RandomFiles() {
  static const std::vector<Bytes> files = [] {
    std::mt19937 rng(20000);
    const std::size_t sizes[] = {200, 800, 2000, 4000, 9000};
    std::vector<Bytes> v(20000);
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i].resize(sizes[i % 5]);
      for (std::uint8_t& b : v[i]) b = static_cast<std::uint8_t>(rng());
    }
    return v;
  }();
  return files;
}

const std::vector<Bytes>& CraftedFiles() {
  static const std::vector<Bytes> files = [] {
    std::vector<Bytes> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(VARNOX_SOURCE_DIR "/fuzz/corpus/chain", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (b.size() >= 32) v.push_back(std::move(b));
    }
    return v;
  }();
  return files;
}

void RunOver(benchmark::State& state, const std::vector<Bytes>& files) {
  const bool heuristics = state.range(0) != 0;
  std::size_t found = 0;
  // One sample for every file, as a file scanner keeps one.
  varnox::Sample sample;
  for (auto _ : state) {
    for (const Bytes& f : files) found += !Examine(sample, f, heuristics).empty();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
  state.counters["us_per_file"] = benchmark::Counter(
      static_cast<double>(state.iterations() * files.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["named"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The files are made before the timing starts.
void BM_ChainOnRandomFiles(benchmark::State& state) {
  const std::vector<Bytes>& files = RandomFiles();
  RunOver(state, files);
}
void BM_ChainOnCraftedSamples(benchmark::State& state) {
  const std::vector<Bytes>& files = CraftedFiles();
  RunOver(state, files);
}

}  // namespace

BENCHMARK(BM_ChainOnRandomFiles)->ArgName("heur")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainOnCraftedSamples)->ArgName("heur")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
