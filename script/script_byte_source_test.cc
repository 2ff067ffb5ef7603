// The script scanner's byte sources on real files.
#include "script/script_byte_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace varnox {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary file, named by process id and test name, and TearDown removes
// it.
class FileByteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() /
             ("varnox_source_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
  }
  void TearDown() override { fs::remove(path_); }

  // The temporary ofstream is closed at the end of the statement, so the bytes are on disk before
  // the file is opened for reading.
  void Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Every byte from the read position to the end, taken through Next.
  static std::string Drain(ScriptByteSource& source) {
    std::string bytes;
    for (int b; (b = source.Next()) >= 0;) bytes += static_cast<char>(b);
    return bytes;
  }

  std::string path_;
};

// Distinct bytes at every offset, so a wrong position shows.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // i*7 alone repeats every 256 bytes; the i/251 term shifts the run by one every 251 bytes.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Seek drops the buffer, so after four bytes read the drain still starts at byte 0; a seek past
// the size makes Refill find nothing.
TEST_F(FileByteSourceTest, ReadsEveryByteAcrossBlocksAndSeeks) {
  std::string bytes = Pattern(3 * FileByteSource::kBlockSize + 100);
  Write(bytes);
  ByteFile file;
  ASSERT_TRUE(OpenForRead(&file, path_));
  FileByteSource source(file);
  EXPECT_EQ(source.Size(), bytes.size());
  for (int i = 0; i < 4; ++i) source.Next();
  source.Seek(0);  // inside the buffer
  EXPECT_EQ(Drain(source), bytes);
  EXPECT_TRUE(source.AtEnd());
  source.Seek(1016);  // outside it now
  EXPECT_EQ(Drain(source), bytes.substr(1016));
  source.Seek(bytes.size() + 5);
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.Next(), -1);
  EXPECT_TRUE(file.Close());
}

// Each Peek span is taken all but three bytes, then one byte goes through Next: for a span of 5,
// Skip takes 2, Next the third, and the next Peek returns the last 2.
TEST_F(FileByteSourceTest, SpansCoverTheFileOnceAcrossBlocks) {
  std::string bytes = Pattern(2 * FileByteSource::kBlockSize + 10);
  Write(bytes);
  ByteFile file;
  ASSERT_TRUE(OpenForRead(&file, path_));
  FileByteSource source(file);
  EXPECT_EQ(source.Next(), static_cast<unsigned char>(bytes[0]));
  // Spans taken in parts, mixed with single bytes, give every byte once.
  std::string read(1, bytes[0]);
  std::size_t n = 0;
  for (const unsigned char* p; (p = source.Peek(&n)) != nullptr;) {
    ASSERT_GT(n, 0u);
    std::size_t take = n > 3 ? n - 3 : n;
    read.append(reinterpret_cast<const char*>(p), take);
    source.Skip(take);
    if (int b = source.Next(); b >= 0) read += static_cast<char>(b);
  }
  // The loop ends only on a null Peek, which sets n to 0.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(source.AtEnd());
  // Seek clears the end, so Peek refills from offset 5.
  source.Seek(5);
  const unsigned char* p = source.Peek(&n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), bytes.substr(5, 4));
}

TEST_F(FileByteSourceTest, FileThatShrinksWhileReadEndsTheSource) {
  std::string bytes = Pattern(100000);
  Write(bytes);
  ByteFile file;
  ASSERT_TRUE(OpenForRead(&file, path_));
  FileByteSource source(file);
  std::string read;
  while (read.size() < 20000) read += static_cast<char>(source.Next());
  fs::resize_file(path_, 10);
  // What is in the buffer is handed out; then the read finds nothing.
  read += Drain(source);
  // What the source has already taken from the ByteFile, the first two blocks, still comes out;
  // the next Refill after the shrink gets nothing and ends the source.
  EXPECT_EQ(read, bytes.substr(0, 2 * FileByteSource::kBlockSize));
  EXPECT_TRUE(source.AtEnd());
}

// The constructor marks the source ended, and Seek returns early on a closed file, so nothing is
// ever read.
TEST_F(FileByteSourceTest, FileNotOpenReadsAsEmpty) {
  ByteFile file;
  EXPECT_FALSE(OpenForRead(&file, path_ + ".absent"));
  FileByteSource source(file);
  EXPECT_TRUE(source.AtEnd());
  source.Seek(0);
  EXPECT_EQ(source.Next(), -1);
  EXPECT_EQ(source.Size(), 0u);
}

TEST(MemoryByteSource, SeeksWithinItsBlockOnly) {
  const char data[] = "MSFTabc";
  // The array holds a terminating zero as its eighth byte; size 7 leaves it out.
  MemoryByteSource source(data, 7);
  EXPECT_EQ(source.Next(), 'M');
  source.Seek(4);
  EXPECT_EQ(source.Next(), 'a');
  // Past the seven bytes, so clamped to the end.
  source.Seek(1016);
  EXPECT_TRUE(source.AtEnd());
  EXPECT_EQ(source.Next(), -1);
  EXPECT_EQ(source.Size(), 7u);
}

}  // namespace
}  // namespace varnox
