// The log file: its identity follows the open file.
#include "report/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "testing/test_support.h"

namespace varnox {
namespace {

using testing::TempDir;

// The log's device and inode come from its descriptor: they follow the open
// file, not whatever has its name now.
TEST(LogFile, IdentityIsThatOfTheOpenFile) {
  TempDir dir;
  std::uint64_t dev = 0, ino = 0;
  LogFile file;
  EXPECT_FALSE(file.Identity(&dev, &ino));
  std::string log = dir / "scan.log";
  ASSERT_TRUE(file.Open(log));
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  ASSERT_TRUE(file.Identity(&dev, &ino));
  EXPECT_EQ(dev, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(ino, static_cast<std::uint64_t>(st.st_ino));
  // Renamed away and replaced: still the file that was opened.
  ASSERT_EQ(::rename(log.c_str(), (dir / "old.log").c_str()), 0);
  dir.Write("scan.log", "another file\n");
  struct stat other;
  ASSERT_EQ(::stat(log.c_str(), &other), 0);
  ASSERT_TRUE(file.Identity(&dev, &ino));
  EXPECT_EQ(ino, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_NE(ino, static_cast<std::uint64_t>(other.st_ino));
  file.Close();
  EXPECT_FALSE(file.Identity(&dev, &ino));
}

}  // namespace
}  // namespace varnox
