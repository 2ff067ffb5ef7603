// Helpers of the benchmarks that run the real program.
#ifndef VARNOX_BENCH_BENCH_SUPPORT_H_
#define VARNOX_BENCH_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace varnox::bench {

// What one run of a program cost: wall seconds, and the CPU seconds (user
// + system) of the child.
struct RunCost {
  double wall = 0;
  double cpu = 0;
};

// Runs args in cwd with standard input and output on /dev/null; ends the
// benchmark when the program fails (an exit code above max_exit_code).
inline RunCost TimeRunCost(const std::vector<std::string>& args, const std::string& cwd,
                           int max_exit_code = 5) {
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
  struct rusage usage = {};
  ::wait4(pid, &status, 0, &usage);
  RunCost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const struct timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  cost.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > max_exit_code) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return cost;
}

// The wall seconds of one run.
inline double TimeRun(const std::vector<std::string>& args, const std::string& cwd) {
  return TimeRunCost(args, cwd).wall;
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
