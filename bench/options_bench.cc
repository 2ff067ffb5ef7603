// Reading the options from very long parameters: 100 KB of switches in the
// environment variable, and thousands of -exclude arguments, must parse in
// time linear in their length (well under 50 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/parse_options.h"

namespace {

void BM_ParseOptionsFromA100KBVariable(benchmark::State& state) {
  std::string text;
  while (text.size() < 100 * 1024) text += "-exclude=*.tmp -all -log ";
  ::setenv("varnoxbench", text.c_str(), 1);
  std::string program = "/x/varnoxbench", target = "/tmp";
  std::vector<char*> argv = {program.data(), target.data(), nullptr};
  for (auto _ : state) {
    varnox::CommandLine k(2, argv.data());
    benchmark::DoNotOptimize(varnox::ParseOptions(k));
  }
  ::unsetenv("varnoxbench");
}
BENCHMARK(BM_ParseOptionsFromA100KBVariable)->Unit(benchmark::kMillisecond);

void BM_ParseOptionsFrom6000Excludes(benchmark::State& state) {
  std::vector<std::string> words = {"/x/varnoxbench", "/tmp"};
  for (int i = 0; i < 6000; ++i) words.push_back("-exclude=dir" + std::to_string(i) + "/*");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    varnox::CommandLine k(static_cast<int>(words.size()), argv.data());
    benchmark::DoNotOptimize(varnox::ParseOptions(k));
  }
}
BENCHMARK(BM_ParseOptionsFrom6000Excludes)->Unit(benchmark::kMillisecond);

}  // namespace
