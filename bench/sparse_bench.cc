// Scans of a batch file and a script of a terabyte each that hold a few
// kilobytes of data, the rest holes: the time follows the data, not the
// apparent size. In the process (ScanIrcFile, ScanScriptPath) and through
// the program. Counters: the apparent size and the bytes on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bytes/byte_file.h"
#include "script/irc_scanner.h"
#include "script/script_engine.h"
#include "script/script_scanner.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kApparentSize = (1ull << 40) + 12345;

struct SparseFiles {
  fs::path root;
  std::string bat, vbs;
  double disk_bytes = 0;

  SparseFiles() {
    std::string pattern = (fs::temp_directory_path() / "varnox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    bat = Write("big.bat", "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n",
                "\r\nn1=/dcc send $nick c:\\sexyphage\r\n");
    vbs = Write("big.vbs",
                "<html>\nSet fso = CreateObject(\"Scripting.FileSystemObject\")\nfunction(a){}\n",
                "\nsh.RegWrite k, 1\nsh.RegWrite k, 2\n");
  }
  ~SparseFiles() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The head at the start, the tail after a terabyte of hole.
  std::string Write(const char* name, const std::string& head, const std::string& tail) {
    std::string path = (root / name).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kApparentSize + tail.size())) != 0 ||
        ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kApparentSize)) !=
            static_cast<ssize_t>(tail.size())) {
      std::fprintf(stderr, "cannot write the sparse file %s\n", path.c_str());
      std::exit(1);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) disk_bytes += static_cast<double>(st.st_blocks) * 512;
    ::close(fd);
    return path;
  }
};

// Made once for every benchmark of this file, removed at exit.
const SparseFiles& Files() {
  static SparseFiles f;
  return f;
}

void Counters(benchmark::State& state) {
  state.counters["apparent_TB_per_file"] = static_cast<double>(kApparentSize) / 1e12;
  state.counters["disk_KB_both_files"] = Files().disk_bytes / 1024;
}

// The rules name the batch file: no signature is asked.
class NoNames : public varnox::SignatureLookup {
 public:
  varnox::Str255 Name(std::string_view, std::string_view, std::uint64_t, std::uint16_t,
                      bool) override {
    return varnox::Str255();
  }
};

void BM_ScanSparseBatFile(benchmark::State& state) {
  const SparseFiles& f = Files();
  NoNames none;
  for (auto _ : state) {
    varnox::ByteFile file;
    if (!varnox::OpenForRead(&file, f.bat)) std::abort();
    varnox::Str255 verdict = varnox::ScanIrcFile(file, none);
    benchmark::DoNotOptimize(verdict);
  }
  Counters(state);
}
BENCHMARK(BM_ScanSparseBatFile)->Unit(benchmark::kMicrosecond);

void BM_ScanSparseVbsFile(benchmark::State& state) {
  const SparseFiles& f = Files();
  for (auto _ : state) {
    varnox::ScriptScan scan;
    benchmark::DoNotOptimize(varnox::ScanScriptPath(f.vbs, &scan));
    benchmark::DoNotOptimize(scan.score);
  }
  Counters(state);
}
BENCHMARK(BM_ScanSparseVbsFile)->Unit(benchmark::kMicrosecond);

// The program over both files, every engine included.
void BM_ProgramOnSparseFiles(benchmark::State& state) {
  const SparseFiles& f = Files();
  const std::vector<std::string> scan = {VARNOX_BINARY, f.bat, f.vbs, "-stdout", "-heur"};
  varnox::bench::TimeEachIteration(state, scan, f.root.string());
  Counters(state);
}
BENCHMARK(BM_ProgramOnSparseFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
