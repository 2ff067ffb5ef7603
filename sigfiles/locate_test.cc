// Where the data files are looked for, in order.
#include "sigfiles/locate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace varnox {
namespace {

// Runs each test in a directory of its own with a controlled PATH and PWD.
class LocateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    std::filesystem::current_path(dir_.Mkdir("cwd"));
    setenv("PATH", (dir_ / "p1").c_str(), 1);
    setenv("PWD", (dir_ / "pwd").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    setenv("PATH", saved_path_.c_str(), 1);
  }
  std::string Found(const std::string& name) {
    std::string path;
    return LocateFile(name, dir_ / "bin/varnox", &path) ? path : "not found: " + path;
  }

  testing::TempDir dir_;
  std::filesystem::path home_;
  std::string saved_path_;
};

TEST_F(LocateFileTest, SearchOrder) {
  // The data folder beside the program's bin directory comes last.
  dir_.Write("share/varnox/f", "x");
  EXPECT_EQ(Found("f"), dir_ / "share/varnox/f");
  dir_.Write("pwd/f", "x");
  EXPECT_EQ(Found("f"), dir_ / "pwd/f");
  dir_.Write("p1/f", "x");
  EXPECT_EQ(Found("f"), dir_ / "p1/f");
  dir_.Write("bin/f", "x");
  EXPECT_EQ(Found("f"), dir_ / "bin/f");
  dir_.Write("cwd/f", "x");
  EXPECT_EQ(Found("f"), dir_ / "cwd/f");
}

// The same order for an explicit program path, whatever Run() holds; an
// explicit list of directories is searched in its own order only.
TEST_F(LocateFileTest, SearchDirectoriesOfAProgramPath) {
  const std::string cwd = dir_ / "cwd";
  EXPECT_EQ(SearchDirectories(dir_ / "elsewhere/bin/varnox"),
            (std::vector<std::string>{cwd, dir_ / "elsewhere/bin", dir_ / "p1", cwd, dir_ / "pwd",
                                      dir_ / "elsewhere/share/varnox"}));
  // Only a bin directory has a data folder beside it.
  EXPECT_EQ(SearchDirectories(dir_ / "opt/varnox").size(), 5u);
  dir_.Write("a/f", "x");
  dir_.Write("b/f", "x");
  dir_.Write("cwd/f", "x");
  std::string path;
  EXPECT_TRUE(LocateFileIn("f", {dir_ / "missing", dir_ / "b", dir_ / "a"}, &path));
  EXPECT_EQ(path, dir_ / "b/f");
  EXPECT_FALSE(LocateFileIn("f", {}, &path));
  EXPECT_EQ(path, "f");
  dir_.Write("a/f*", "x");
  EXPECT_FALSE(LocateFileIn("f*", {dir_ / "a"}, &path));
}

TEST_F(LocateFileTest, DirectoriesAndWildcardsAreNeverFound) {
  dir_.Mkdir("cwd/d");
  EXPECT_EQ(Found("d"), "not found: d");
  dir_.Write("cwd/a*", "x");
  EXPECT_EQ(Found("a*"), "not found: a*");
  EXPECT_EQ(Found("a?"), "not found: a?");
  EXPECT_EQ(Found("missing"), "not found: missing");
}

TEST_F(LocateFileTest, AbsoluteNamesAndRelativePaths) {
  std::string file = dir_.Write("elsewhere/f", "x");
  EXPECT_EQ(Found(file), file);
  dir_.Write("cwd/sub/g", "x");
  EXPECT_EQ(Found("./sub/../sub/g"), dir_ / "cwd/sub/g");
}

TEST(AbsolutePath, ResolvesDotsWithoutTheFileSystem) {
  EXPECT_EQ(AbsolutePath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(AbsolutePath("/.."), "/");
  EXPECT_EQ(AbsolutePath("/a//b/"), "/a/b");
  EXPECT_EQ(AbsolutePath("."), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace varnox
