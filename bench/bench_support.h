// Helpers of the benchmarks that run the real program.
#ifndef VARNOX_BENCH_BENCH_SUPPORT_H_
#define VARNOX_BENCH_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace varnox::bench {

// Runs argv with standard output on /dev/null; returns the wall seconds.
inline double TimeRun(const std::vector<std::string>& args, const std::string& cwd) {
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

// Mean seconds per iteration of the scan and of the raw read of its tree.
struct ScanAndRawRead {
  double scan = 0;
  double raw = 0;
};

// Times the program over tree and `find tree -type f -exec cat {} +` in every
// iteration, after one warming run of each.
inline ScanAndRawRead TimeAgainstRawRead(benchmark::State& state,
                                         const std::vector<std::string>& scan,
                                         const std::string& tree, const std::string& cwd) {
  const std::vector<std::string> raw = {
      "/bin/sh", "-c", "find '" + tree + "' -type f -exec cat {} + > /dev/null"};
  TimeRun(scan, cwd);
  TimeRun(raw, cwd);
  ScanAndRawRead total;
  for (auto _ : state) {
    double s = TimeRun(scan, cwd);
    total.scan += s;
    total.raw += TimeRun(raw, cwd);
    state.SetIterationTime(s);
  }
  double n = static_cast<double>(state.iterations());
  return ScanAndRawRead{total.scan / n, total.raw / n};
}

// Warms the caches with one run, then times args in every iteration; the
// mean seconds per run.
inline double TimeEachIteration(benchmark::State& state, const std::vector<std::string>& args,
                                const std::string& cwd) {
  TimeRun(args, cwd);
  double seconds = 0;
  for (auto _ : state) {
    double s = TimeRun(args, cwd);
    seconds += s;
    state.SetIterationTime(s);
  }
  return seconds / static_cast<double>(state.iterations());
}

}  // namespace varnox::bench

#endif  // VARNOX_BENCH_BENCH_SUPPORT_H_
