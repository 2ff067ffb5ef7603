// Reading a whole signature file: what is refused before a byte is read.
#include "sigfiles/sig_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace varnox {
namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A signature file name that is a pipe is refused at once: the start-up must
// not wait for a writer that never comes.
TEST(SigLines, WholeFileReadRefusesAPipeWithoutWaiting) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "virscan.wsm").c_str(), 0644), 0);
  std::string bytes, untrusted;
  bool close_failed = true;
  EXPECT_FALSE(ReadTrustedFile(dir / "virscan.wsm", &bytes, &close_failed, &untrusted));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(untrusted, "");  // not opened at all, so not judged either
  Write(dir / "virscan.irc", "records");
  ASSERT_EQ(::chmod((dir / "virscan.irc").c_str(), 0644), 0);
  EXPECT_TRUE(ReadTrustedFile(dir / "virscan.irc", &bytes, &close_failed, &untrusted));
  EXPECT_EQ(bytes, "records");
  EXPECT_FALSE(close_failed);
}


// A whole file comes back byte for byte whatever its size: empty, around
// the sizes of the reader's blocks, and random ones.
TEST(SigLines, WholeFileReadGivesEveryByte) {
  testing::TempDir dir;
  std::mt19937 random(7);
  std::vector<std::size_t> sizes = {0, 1, 16383, 16384, 16385, 65535, 65536, 65537, 200001};
  for (int i = 0; i < 12; ++i) sizes.push_back(std::uniform_int_distribution<std::size_t>(0, 300000)(random));
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    std::string path = dir / "virscan.irc";
    Write(path, content);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::string bytes, untrusted;
    bool close_failed = true;
    ASSERT_TRUE(ReadTrustedFile(path, &bytes, &close_failed, &untrusted)) << size;
    EXPECT_TRUE(bytes == content) << size << " bytes read as " << bytes.size();
    EXPECT_FALSE(close_failed);
    std::string known;
    ASSERT_TRUE(ReadTrustedFile(path, &known, &close_failed, &untrusted, true)) << size;
    EXPECT_TRUE(known == content) << size;
  }
}

// The descriptor is judged even when the caller found a regular file: a
// pipe put in its place is not read, a file others may write is refused.
TEST(SigLines, KnownRegularFilesAreStillCheckedOnTheDescriptor) {
  testing::TempDir dir;
  std::string path = dir / "virscan.wsm";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  std::string bytes, untrusted;
  bool close_failed = false;
  EXPECT_FALSE(ReadTrustedFile(path, &bytes, &close_failed, &untrusted, true));
  EXPECT_EQ(untrusted, "");
  ::unlink(path.c_str());
  Write(path, "records");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_FALSE(ReadTrustedFile(path, &bytes, &close_failed, &untrusted, true));
  EXPECT_EQ(untrusted, "group or others may write it");
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace varnox
