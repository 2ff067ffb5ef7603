// Lookups in signature files of the shipped sizes: once parsed, a lookup
// must cost about a hash probe for exact keys and one pass for "wsm".
#include <benchmark/benchmark.h>

#include <string>

#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"
#include "trojan/table/builtin_table.h"

namespace {

// Builds the text of a signature file: a first line, the version line, then for each record its
// key line followed by the line EncodeSigName writes for a numbered name.
std::string MakeFile(int records, bool wsm) {
  std::string text = "bench\n" + std::string(varnox::kSigVersion) + "\n";
  for (int i = 0; i < records; ++i) {
    // With wsm each key carries the record number and that number times 7919, so record 3 gets
    // KW3KEYWORDS//23757AB.
    std::string key = wsm ? "KW" + std::to_string(i) + "KEYWORDS//" + std::to_string(i * 7919) + "AB"
                          : "irc key line number " + std::to_string(i);
    std::string line, error;
    varnox::EncodeSigName("Worm.Generic." + std::to_string(i), &line, &error);
    text += key + "\n" + line + "\n";
  }
  return text;
}

void BM_IrcExactLookup(benchmark::State& state) {
  // The database is built once, before the timed loop, so only the lookup is measured.
  varnox::SigDatabase db(MakeFile(2220, false));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        varnox::LookupSigName(db, false, "irc key line number 2000", 100, 0, true));
}
BENCHMARK(BM_IrcExactLookup);

void BM_WsmPartialLookup(benchmark::State& state) {
  varnox::SigDatabase db(MakeFile(1440, true));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        varnox::LookupSigName(db, true, "XXKEYWORDSKW10KEYWORDS//70AB1234", 100, 20, true));
}
BENCHMARK(BM_WsmPartialLookup);

void BM_BuiltinPreselectionMiss(benchmark::State& state) {
  std::uint32_t fp = 0x26502000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnox::kBuiltinTrojanIndex.FirstRow(71681, fp));
    // A new fp in each iteration keeps the calls from all asking about one value.
    ++fp;
  }
}
BENCHMARK(BM_BuiltinPreselectionMiss);

}  // namespace

