// Start-up cost: the program over an empty folder and /bin/true, run in
// turns in every iteration. Counters: wall and CPU (user + system) time of
// each, and the program's ratio to /bin/true in both (the goal is a wall
// ratio close to 2.5). Every shard of a sharded scan and every mail a filter
// hands over pays this once.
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

namespace {

namespace fs = std::filesystem;

struct Cost {
  double wall = 0;
  double cpu = 0;  // user + system of the child
};

double Seconds(const struct timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Runs args in cwd with standard input and output on /dev/null.
Cost RunOnce(const std::vector<std::string>& args, const std::string& cwd) {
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
  Cost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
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
  Cost ours, theirs;
  for (auto _ : state) {
    Cost a = RunOnce(program, empty);
    Cost b = RunOnce(truth, empty);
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
  state.counters["ratio"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
  state.counters["cpu_ratio"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
  fs::remove_all(empty);
}
BENCHMARK(BM_StartUpOnAnEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
