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

}  // namespace
}  // namespace varnox
