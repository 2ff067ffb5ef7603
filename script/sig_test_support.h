// Helpers for the signature tests: a temporary directory per test, files in
// it, and the output of a run that ends the process.
#ifndef VARNOX_SCRIPT_SIG_TEST_SUPPORT_H_
#define VARNOX_SCRIPT_SIG_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "driver/locate.h"
#include "driver/run_state.h"
#include "script/sigdb.h"
#include "script/sigfile.h"
#include "script/signame.h"

namespace varnox::testing_support {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string EncodedName(const std::string& name) {
  std::string line, error;
  EXPECT_TRUE(EncodeSigName(name, &line, &error)) << error;
  return line;
}

// A signature file: header, version, then key / encoded name pairs.
inline std::string SigFile(const std::vector<std::pair<std::string, std::string>>& records,
                           const std::string& version = std::string(kSigVersion)) {
  std::string text = "test signatures\n" + version + "\n";
  for (const auto& [key, name] : records) text += key + "\n" + EncodedName(name) + "\n";
  return text;
}

// A fresh directory; the program "lives" in it as dir/varnox, so its
// signature files are found as dir/varnox.<ext>. The working directory and
// the located files are put back afterwards.
class SigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = CurrentDirectory();
    char pattern[] = "/tmp/varnox_sig_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_program_ = varnox::Run().ProgramPath;
    varnox::Run().ProgramPath = dir_ + "/varnox";
    // The file search also looks at the working directory and PWD, which
    // would find the build's own signature files.
    const char* pwd = std::getenv("PWD");
    saved_pwd_ = pwd == nullptr ? "" : pwd;
    ::setenv("PWD", dir_.c_str(), 1);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ResetSignatureFilesForTest();
  }
  void TearDown() override {
    ResetSignatureFilesForTest();
    varnox::Run().ProgramPath = saved_program_;
    ::setenv("PWD", saved_pwd_.c_str(), 1);
    EXPECT_EQ(::chdir(home_.c_str()), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteAll(Path(name), bytes);
    return Path(name);
  }

  // Runs body in a child whose standard output goes to a file and whose
  // standard input is empty; expects exit code `code` and returns the output.
  std::string ExpectExitOutput(const std::function<void()>& body, int code) {
    std::string out = Path("stdout.txt");
    EXPECT_EXIT(
        {
          if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(100);
          if (std::freopen("/dev/null", "r", stdin) == nullptr) std::_Exit(101);
          body();
          std::_Exit(102);
        },
        ::testing::ExitedWithCode(code), "");
    return ReadAll(out);
  }

  std::string home_;
  std::string dir_;
  std::string saved_program_;
  std::string saved_pwd_;
};

}  // namespace varnox::testing_support

#endif  // VARNOX_SCRIPT_SIG_TEST_SUPPORT_H_
