// Walk-and-scan speed against the raw read of the same tree: the program
// over 20,000 small clean files next to find -exec cat on them.
//
// Usage: varnox_bench [files] [rounds]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs argv with standard output on /dev/null; returns the wall seconds.
double TimeRun(const std::vector<std::string>& args, const std::string& cwd) {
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string binary = VARNOX_BINARY;

  std::string pattern = (fs::temp_directory_path() / "varnox-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path tree = root / "tree";
  // 100 files per directory, 200 to 2000 bytes of plain text each: nothing
  // for any engine to name.
  for (int i = 0; i < files; ++i) {
    fs::path dir = tree / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream out(dir / ("f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat")),
                      std::ios::binary);
    std::string line = "plain text line " + std::to_string(i) + " of the benchmark tree\n";
    for (std::size_t n = 0; n < 200 + static_cast<std::size_t>(i % 10) * 200; n += line.size())
      out << line;
  }
  // The signature files: the built ones beside the program, else stand-ins.
  fs::path build = fs::path(binary).parent_path();
  for (const char* ext : {"wsm", "irc", "trj"}) {
    if (!fs::exists(build / (std::string("virscan.") + ext)))
      std::ofstream(root / (std::string("virscan.") + ext));
  }

  const std::vector<std::string> scan = {binary, tree.string(), "-stdout"};
  const std::vector<std::string> raw = {"/bin/sh", "-c",
                                        "find '" + tree.string() +
                                            "' -type f -exec cat {} + > /dev/null"};
  // Warm the caches once for both, then alternate.
  TimeRun(scan, root.string());
  TimeRun(raw, root.string());
  std::vector<double> scan_times, raw_times;
  for (int r = 0; r < rounds; ++r) {
    scan_times.push_back(TimeRun(scan, root.string()));
    raw_times.push_back(TimeRun(raw, root.string()));
  }
  double s = Median(scan_times), c = Median(raw_times);
  std::printf("tree: %d files\n", files);
  std::printf("varnox scan   : %8.3f s  %10.0f files/s (median of %d)\n", s, files / s, rounds);
  std::printf("find -exec cat: %8.3f s  %10.0f files/s\n", c, files / c);
  std::printf("ratio scan/raw: %8.2f  (target at most 1.50)\n", s / c);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
