// Reading a whole signature file: what is refused before a byte is read.
#include "sigfiles/sig_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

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

}  // namespace
}  // namespace varnox
