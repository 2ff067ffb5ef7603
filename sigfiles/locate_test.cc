// Where the data files are looked for, in order.
#include "sigfiles/locate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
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


// The locator against the plain search, which looks at every candidate in
// turn: random trees of files, directories and dangling links, random names
// (several parts, absolute, doubled slashes, dots) and random directory
// lists with repeats, missing and relative entries, each locator asked
// many names in a row.
TEST_F(LocateFileTest, LocatorFindsWhatThePlainSearchFinds) {
  auto plain = [](std::string_view name, const std::vector<std::string>& dirs, std::string* path) {
    auto non_directory = [](const std::string& p) {
      struct stat st;
      return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    };
    *path = std::string(name);
    if (name.find_first_of("?*") != std::string_view::npos) return false;
    if (!name.empty() && name[0] == '/' && non_directory(*path)) return true;
    for (const std::string& dir : dirs) {
      std::string candidate = dir;
      if (candidate.empty() || candidate.back() != '/') candidate += '/';
      candidate += name;
      if (!non_directory(candidate)) continue;
      *path = AbsolutePath(candidate);
      return true;
    }
    *path = std::string(name);
    return false;
  };
  std::mt19937 random(20261216);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::vector<std::string> parts = {"f", "g", "x/f", "x/y/f", "x", "y/g", "x//f"};
  for (int round = 0; round < 40; ++round) {
    testing::TempDir tree;
    for (const std::string top : {"a", "b", "c", "cwd"}) {
      // What cannot be made (a file where a directory is wanted) is left out.
      std::filesystem::create_directories(tree / top);
      for (const std::string& part : parts) {
        std::string at = tree / (top + "/" + part);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(at).parent_path(), ec);
        if (ec) continue;
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
          case 0:
            std::ofstream(at) << "x";
            break;
          case 1:
            std::filesystem::create_directories(at, ec);
            break;
          case 2:
            ::symlink((tree / "nowhere").c_str(), at.c_str());
            break;
          default:
            break;
        }
      }
    }
    std::filesystem::current_path(tree / "cwd");
    const std::vector<std::string> dir_pool = {
        tree / "a", tree / "b", tree / "c/", tree / "missing", tree / "cwd", "../a", ".", "", "/"};
    std::vector<std::string> dirs;
    for (int n = std::uniform_int_distribution<int>(0, 6)(random); n > 0; --n)
      dirs.push_back(pick(dir_pool));
    std::vector<std::string> name_pool = parts;
    for (const std::string& part : parts) {
      name_pool.push_back(tree / ("b/" + part));
      name_pool.push_back("./" + part);
      name_pool.push_back("../c/" + part);
    }
    name_pool.push_back(tree.path().substr(1) + "/a/f");  // found below "/" only
    name_pool.push_back("x/f*");
    Locator locator(dirs);
    for (int ask = 0; ask < 30; ++ask) {
      std::string name = pick(name_pool);
      std::string expected, found;
      bool expected_found = plain(name, dirs, &expected);
      bool regular = false;
      EXPECT_EQ(locator.Find(name, &found, &regular), expected_found) << name;
      EXPECT_EQ(found, expected) << name;
      struct stat st;
      EXPECT_EQ(regular, expected_found && ::stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          << name;
    }
    std::filesystem::current_path(home_);
  }
}

// What a locator looked at once it keeps: the start-up locates a file for
// its header and reads it through the same locator.
TEST_F(LocateFileTest, LocatorLooksAtEachCandidateOnce) {
  std::string file = dir_.Write("a/f", "x");
  Locator locator({dir_ / "missing", dir_ / "a"});
  std::string path;
  ASSERT_TRUE(locator.Find("f", &path));
  EXPECT_EQ(path, file);
  std::filesystem::remove(file);
  dir_.Write("missing/f", "x");
  EXPECT_TRUE(locator.Find("f", &path));
  EXPECT_EQ(path, file);
  // A fresh one sees the change.
  EXPECT_TRUE(Locator({dir_ / "missing", dir_ / "a"}).Find("f", &path));
  EXPECT_EQ(path, dir_ / "missing/f");
}

}  // namespace
}  // namespace varnox
