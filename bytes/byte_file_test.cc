// The scanned-file reader on real files: its cache of the file's start, the
// blocks beyond it, and the names it refuses to open.
#include "bytes/byte_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "testing/test_support.h"

namespace varnox {
namespace {

// Distinct bytes at every offset, so that a wrong position shows.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ViewFrom(ByteFile& file, std::uint64_t offset) {
  std::string out;
  const std::uint8_t* data;
  while (std::size_t n = file.View(offset, &data)) {
    out.append(reinterpret_cast<const char*>(data), n);
    offset += n;
  }
  return out;
}

class ByteFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::unique_ptr<ByteFile> file_ = std::make_unique<ByteFile>();
};

// Ranges inside the cache, across its end, past it and past the file's end
// all give the file's own bytes, in any order of asking.
TEST_F(ByteFileTest, ReadAtGivesTheFilesBytesWhereverTheRangeLies) {
  const std::size_t size = ByteFile::kCacheSize * 3 + 123;
  std::string bytes = Pattern(size);
  Write(dir_ / "f", bytes);
  ASSERT_TRUE(OpenForRead(file_.get(), dir_ / "f"));
  EXPECT_EQ(file_->size(), size);
  struct Case {
    std::int64_t offset;
    std::size_t n;
  } cases[] = {
      {0, 32},
      {ByteFile::kCacheSize - 10, 5001},  // across the cache's end
      {40000, 5001},
      {ByteFile::kCacheSize * 2, 5001},  // beyond the cache
      {5, 2},
      {static_cast<std::int64_t>(size) - 3, 10},  // past the file's end
      {static_cast<std::int64_t>(size) + 5, 10},
  };
  for (const Case& c : cases) {
    std::string got(c.n, '\0');
    std::size_t n = file_->ReadAt(c.offset, reinterpret_cast<std::uint8_t*>(got.data()), c.n);
    std::size_t at = static_cast<std::size_t>(c.offset);
    std::string want = at < size ? bytes.substr(at, c.n) : std::string();
    EXPECT_EQ(got.substr(0, n), want) << "offset " << c.offset;
  }
  std::uint8_t b = 0;
  EXPECT_EQ(file_->ReadAt(-1, &b, 1), 0u);
  EXPECT_FALSE(file_->read_error());
}

TEST_F(ByteFileTest, ViewAndReadAllHandOutTheWholeFileFromAnyOffset) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{9000},
                           ByteFile::kCacheSize, ByteFile::kCacheSize + 1,
                           ByteFile::kCacheSize + 3 * ByteFile::kBlockSize + 7}) {
    std::string bytes = Pattern(size);
    Write(dir_ / "f", bytes);
    ASSERT_TRUE(OpenForRead(file_.get(), dir_ / "f"));
    EXPECT_EQ(ViewFrom(*file_, 0), bytes) << size;
    EXPECT_EQ(ViewFrom(*file_, size / 2), bytes.substr(size / 2)) << size;
    EXPECT_EQ(ViewFrom(*file_, 1), size > 0 ? bytes.substr(1) : "") << size;
    std::string all;
    EXPECT_TRUE(file_->ReadAll(&all));
    EXPECT_EQ(all, bytes) << size;
    EXPECT_TRUE(file_->Close());
  }
}

// Nothing of a closed file survives into the next one opened.
TEST_F(ByteFileTest, ReopeningForgetsTheEarlierFile) {
  Write(dir_ / "a", Pattern(20000));
  Write(dir_ / "b", "short");
  ASSERT_TRUE(OpenForRead(file_.get(), dir_ / "a"));
  EXPECT_EQ(ViewFrom(*file_, 0).size(), 20000u);
  ASSERT_TRUE(OpenListedFile(file_.get(), dir_ / "b"));
  EXPECT_EQ(ViewFrom(*file_, 0), "short");
  std::uint8_t buffer[32];
  EXPECT_EQ(file_->ReadAt(0, buffer, 32), 5u);
}

TEST_F(ByteFileTest, AFileThatShrinksEndsWhereItsBytesEnd) {
  std::string bytes = Pattern(ByteFile::kCacheSize * 2);
  Write(dir_ / "f", bytes);
  ASSERT_TRUE(OpenForRead(file_.get(), dir_ / "f"));
  std::uint8_t buffer[100];
  ASSERT_EQ(file_->ReadAt(0, buffer, sizeof buffer), sizeof buffer);
  ASSERT_EQ(::truncate((dir_ / "f").c_str(), 30000), 0);
  // The first block is in memory; the reads after it find the new end.
  EXPECT_EQ(ViewFrom(*file_, 0), bytes.substr(0, 30000));
}

// A pipe, a directory and a missing name are never opened; a name listed as
// no regular file is not even looked at; a pipe behind a name listed as a
// regular file is refused on its descriptor without waiting for a writer.
TEST_F(ByteFileTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  std::filesystem::create_directory(dir_ / "dir");
  Write(dir_ / "file", "bytes");
  EXPECT_FALSE(OpenForRead(file_.get(), dir_ / "pipe"));
  EXPECT_FALSE(OpenForRead(file_.get(), dir_ / "dir"));
  EXPECT_FALSE(OpenForRead(file_.get(), dir_ / "absent"));
  EXPECT_FALSE(OpenForRead(file_.get(), std::string("file\0x", 6)));
  EXPECT_FALSE(OpenListedFile(file_.get(), dir_ / "pipe"));
  EXPECT_FALSE(OpenListedFile(file_.get(), dir_ / "dir"));
  EXPECT_FALSE(OpenScannedFile(file_.get(), dir_ / "file", ListedAs::kOther));
  EXPECT_FALSE(file_->is_open());
  EXPECT_TRUE(OpenScannedFile(file_.get(), dir_ / "file", ListedAs::kRegular));
  EXPECT_TRUE(OpenScannedFile(file_.get(), dir_ / "file", ListedAs::kUnknown));
  EXPECT_EQ(ViewFrom(*file_, 0), "bytes");
}

// A file of a directory held open is opened relative to it: a directory of
// the path renamed after the listing does not matter, and a name that has
// become a pipe is still refused on its descriptor.
TEST_F(ByteFileTest, FilesOfADirectoryHeldOpenOpenRelativeToIt) {
  std::filesystem::create_directory(dir_ / "d");
  Write(dir_ / "d/f", "bytes");
  ASSERT_EQ(::mkfifo((dir_ / "d/pipe").c_str(), 0644), 0);
  OpenDirectory dir(::open((dir_ / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(dir.fd(), 0);
  std::filesystem::rename(dir_ / "d", dir_ / "moved");
  EXPECT_TRUE(OpenScannedFile(file_.get(), dir_ / "d/f", ListedAs::kRegular, &dir));
  EXPECT_EQ(ViewFrom(*file_, 0), "bytes");
  EXPECT_FALSE(OpenScannedFile(file_.get(), dir_ / "d/pipe", ListedAs::kRegular, &dir));
  EXPECT_FALSE(OpenScannedFile(file_.get(), dir_ / "d/f", ListedAs::kOther, &dir));
  // Without the directory the old path names nothing any more.
  EXPECT_FALSE(OpenScannedFile(file_.get(), dir_ / "d/f", ListedAs::kRegular));
}

// A span of memory reads as the same bytes in a file would, through every
// call and in any order: the members of containers take the engines' paths
// that files take.
TEST_F(ByteFileTest, MemoryReadsAsTheSameBytesInAFile) {
  std::mt19937 random(20261216);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, ByteFile::kBlockSize,
                           ByteFile::kCacheSize - 1, ByteFile::kCacheSize + 3, std::size_t{200000}}) {
    std::string bytes = Pattern(size);
    Write(dir_ / "f", bytes);
    ByteFile memory;
    OpenMemory(&memory, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(OpenForRead(file_.get(), dir_ / "f"));
    ASSERT_TRUE(memory.is_open());
    EXPECT_EQ(memory.size(), file_->size());
    EXPECT_EQ(memory.fd(), -1);
    for (int round = 0; round < 300; ++round) {
      std::int64_t offset = static_cast<std::int64_t>(random() % (size + 20)) - 5;
      std::size_t n = random() % (round % 3 == 0 ? 70000 : 300);
      std::string a(n, '\0'), b(n, '\0');
      std::size_t got_a = file_->ReadAt(offset, reinterpret_cast<std::uint8_t*>(a.data()), n);
      std::size_t got_b = memory.ReadAt(offset, reinterpret_cast<std::uint8_t*>(b.data()), n);
      ASSERT_EQ(got_a, got_b) << size << " at " << offset << " n " << n;
      ASSERT_EQ(a.substr(0, got_a), b.substr(0, got_b));
      if (offset >= 0) {
        ASSERT_EQ(ViewFrom(*file_, offset), ViewFrom(memory, offset));
      }
      EXPECT_EQ(memory.HoleAt(static_cast<std::uint64_t>(offset < 0 ? 0 : offset)), 0u);
    }
    std::string all;
    EXPECT_TRUE(memory.ReadAll(&all));
    EXPECT_EQ(all, bytes);
    EXPECT_FALSE(memory.read_error());
    EXPECT_TRUE(memory.Close());
    EXPECT_FALSE(memory.is_open());
  }
}

// A descriptor the caller keeps (a spooled member) opens as a file from its
// first byte, whatever its offset; the caller's descriptor stays open.
TEST_F(ByteFileTest, ADescriptorOpensFromItsFirstByteAndStaysTheCallers) {
  std::string bytes = Pattern(70000);
  Write(dir_ / "f", bytes);
  int fd = ::open((dir_ / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1234, SEEK_SET), 1234);
  ASSERT_TRUE(OpenDescriptor(file_.get(), fd));
  std::string all;
  EXPECT_TRUE(file_->ReadAll(&all));
  EXPECT_EQ(all, bytes);
  EXPECT_TRUE(file_->Close());
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still the caller's
  ::close(fd);
  EXPECT_FALSE(OpenDescriptor(file_.get(), -1));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(OpenDescriptor(file_.get(), pipe_fds[0]));  // no regular file
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace varnox
