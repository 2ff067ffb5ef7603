// The container module: where it is looked for, its load on the first container only, and scans without it.
#include "container/module_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/archives.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using container::testing::Eicar;
using container::testing::MakeArchive;
using container::testing::RecordingVisitor;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Substring test, so a library name also matches its versioned file names, such as libglib
// matching libglib-2.0.so.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the command through the shell and gathers only its standard output; stderr is not captured.
// A failed popen yields an empty string, and the exit status that pclose returns is dropped.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  // fread returns 0 at end of output and on error alike, and either one ends the loop.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Traced for "/bin/varnox": the parent is "/bin", and the parent of "/bin" is "/" because the
// slash is at index 0. Join sees the trailing '/' and adds none, which gives "/lib/varnox/..."
// rather than "//lib/varnox/...".
TEST(ContainerModule, IsLookedForBesideTheProgramThenInLibVarnoxBesideItsBin) {
  struct Case {
    const char* program;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"/usr/bin/varnox", {"/usr/bin/varnox-containers.so", "/usr/lib/varnox/varnox-containers.so"}},
      {"/opt/v/build/varnox", {"/opt/v/build/varnox-containers.so", "/opt/v/lib/varnox/varnox-containers.so"}},
      {"/bin/varnox", {"/bin/varnox-containers.so", "/lib/varnox/varnox-containers.so"}},
  };
  for (const Case& c : cases) EXPECT_EQ(container::ModuleCandidates(c.program), c.candidates) << c.program;
}

// The program itself needs neither library: only the module does.
TEST(ContainerModule, TheProgramDoesNotLinkTheArchiveOrMailLibraries) {
  // ldd lists the shared libraries the program needs, so any of these names in its output means
  // the program links that library directly.
  std::string program = Output("ldd " + testing::ProgramUnderTest());
  for (const char* library : {"libarchive", "libgmime", "libglib", "libgobject"})
    EXPECT_FALSE(Has(program, library)) << library << " in\n" << program;
  std::string module = Output("ldd " + std::string(VARNOX_BUILD_DIR) + "/varnox-containers.so");
  for (const char* library : {"libarchive", "libgmime"}) EXPECT_TRUE(Has(module, library)) << module;
}

// Several threads meeting their first container at once: one load, a
// working reader for each.
TEST(ContainerModule, ThreadsLoadingAtOnceEachGetAWorkingReader) {
  const std::string zip = MakeArchive("zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  // Each thread bumps ready and spins until all eight have arrived. The Make calls therefore start
  // together and race on the one-time load inside ModuleReaders().
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      std::unique_ptr<container::Reader> reader = container::ModuleReaders().Make({});
      // A null reader leaves seen[t] empty, and the check below then fails for that thread, so a
      // failed load still shows up.
      if (reader == nullptr) return;
      RecordingVisitor visitor;
      reader->Read(container::testing::Bytes(zip), container::testing::KindOf(zip), visitor);
      // Each thread writes only its own slot, so no lock is needed. The join before the checks
      // makes these writes visible to the main thread.
      seen[t] = visitor.Paths();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t], (std::vector<std::string>{"a.txt", "b.txt"})) << "thread " << t;
}

// A copy of the program and its signature files in <dir>/bin, with no
// module beside it nor in <dir>/lib/varnox.
class WithoutModule : public ::testing::Test {
 protected:
  // The copy runs from dir_/bin, so its candidates are dir_/bin/varnox-containers.so and
  // dir_/lib/varnox/varnox-containers.so. Neither exists unless a test writes it. The signature
  // files are copied beside the program.
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::path build = VARNOX_BUILD_DIR;
    fs::copy_file(testing::ProgramUnderTest(), dir_ / "bin/varnox");
    for (const char* name : {"virscan.wsm", "virscan.irc", "virscan.trj"})
      fs::copy_file(build / name, dir_ / ("bin/" + std::string(name)));
    ::chmod((dir_ / "bin/varnox").c_str(), 0755);
    zip_ = dir_.Write("tree/a.zip", MakeArchive("zip", {{"eicar.com", Eicar()}}));
  }
  RunResult Scan(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    RunOptions o;
    o.program = dir_ / "bin/varnox";
    o.cwd = dir_.path();
    o.env = std::move(env);
    return testing::Run(args, o);
  }
  TempDir dir_;
  std::string zip_;
};

TEST_F(WithoutModule, AZipIsReportedNotExaminedWithTheReason) {
  RunResult r = Scan({dir_ / "tree"});
  EXPECT_EQ(r.exit_code, 3) << r.out;
  EXPECT_TRUE(Has(r.out, "Not examined: container support is not installed")) << r.out;
  EXPECT_FALSE(Has(r.out, "EICAR")) << r.out;
}

// A file by the module's name that is no loadable module changes nothing:
// reported the same, no crash.
TEST_F(WithoutModule, AModuleThatDoesNotLoadIsAsNone) {
  // One file is plain text and the other is binary bytes padded with zeros, one in each candidate
  // place. dir_ is not cleared between the two rounds, so the second round runs with both broken
  // files present, and Load tries each one in turn before giving up.
  const std::pair<std::string, std::string> broken[] = {
      {"bin/varnox-containers.so", "not an ELF file at all\n"},
      {"lib/varnox/varnox-containers.so", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0')},
  };
  for (const auto& [where, bytes] : broken) {
    SCOPED_TRACE(where);
    dir_.Write(where, bytes);
    RunResult r = Scan({dir_ / "tree"});
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_TRUE(Has(r.out, "Not examined: container support is not installed")) << r.out;
  }
}

// No container met, nothing missed: the runs end as they would with it.
TEST_F(WithoutModule, ScansThatMeetNoContainerEndClean) {
  std::string empty = dir_.Mkdir("empty");
  std::string plain = dir_.Write("plain/readme.txt", "nothing to see here\n");
  // Three targets: an empty directory, a directory holding one text file, and that text file named
  // directly.
  for (const std::string& target : {empty, dir_ / "plain", plain}) {
    RunResult r = Scan({target});
    EXPECT_EQ(r.exit_code, 0) << target << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, "container support")) << r.out;
  }
}

// Installed beside the bin directory, the module is found and used.
TEST_F(WithoutModule, TheModuleInLibVarnoxIsFound) {
  // Only the second candidate exists, so the first dlopen fails and Load goes on to lib/varnox.
  fs::create_directories(dir_ / "lib/varnox");
  fs::copy_file(fs::path(VARNOX_BUILD_DIR) / "varnox-containers.so", dir_ / "lib/varnox/varnox-containers.so");
  RunResult r = Scan({dir_ / "tree"});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_TRUE(Has(r.out, "EICAR-Test-File")) << r.out;
}

// What the dynamic loader opened during a run of the build's program, by
// its own account (LD_DEBUG=files).
std::string LoadedDuring(const std::string& target) {
  // With LD_DEBUG_OUTPUT set, the dynamic loader writes its log to the given prefix with the
  // process id appended. That is why every file in the directory is read and joined. The run's
  // result is not used, and the program run is the build's own.
  TempDir dir;
  RunOptions o;
  o.env = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (dir / "ld")};
  RunResult r = testing::Run({target}, o);
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(dir.path())) loaded += ReadFile(entry.path());
  return loaded;
}

TEST(ContainerModule, IsLoadedOnlyWhenAContainerIsMet) {
  TempDir dir;
  dir.Write("plain/readme.txt", "nothing to see here\n");
  dir.Write("zip/a.zip", MakeArchive("zip", {{"a.txt", "alpha"}}));
  std::string plain = LoadedDuring(dir / "plain");
  // Without the loader's log, the absence checks below would pass without checking anything, so
  // the test stops here first.
  ASSERT_TRUE(Has(plain, "libc.so")) << "the loader's account is missing:\n" << plain;
  EXPECT_FALSE(Has(plain, "varnox-containers.so")) << plain;
  EXPECT_FALSE(Has(plain, "libarchive")) << plain;
  std::string zip = LoadedDuring(dir / "zip");
  EXPECT_TRUE(Has(zip, "varnox-containers.so")) << zip;
  EXPECT_TRUE(Has(zip, "libarchive")) << zip;
}

}  // namespace
}  // namespace varnox
