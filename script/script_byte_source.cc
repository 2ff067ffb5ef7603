// Byte sources of the script scanner: memory, or a file read in 16 KiB blocks.
#include "script/script_byte_source.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnox {

MemoryByteSource::MemoryByteSource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {
  pos_ = data_;
  end_ = data_ + size_;
}

void MemoryByteSource::Seek(std::uint64_t offset) {
  pos_ = data_ + (offset < size_ ? offset : size_);
}

FileByteSource::~FileByteSource() { Close(); }

bool FileByteSource::Open(const std::string& path) {
  Close();
  // O_NONBLOCK: a name that has become a pipe must not wait for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  Attach(fd);
  owned_ = fd >= 0;
  return fd >= 0;
}

void FileByteSource::Attach(int fd) {
  Close();
  fd_ = fd;
  owned_ = false;
  pos_ = end_ = buffer_;
  buffer_offset_ = 0;
  filled_ = 0;
  ended_ = fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) < 0;
}

bool FileByteSource::Close() {
  if (fd_ < 0) return true;
  int rc = owned_ ? ::close(fd_) : 0;
  fd_ = -1;
  owned_ = false;
  pos_ = end_ = buffer_;
  ended_ = true;
  return rc == 0 || errno == EINTR;
}

void FileByteSource::Seek(std::uint64_t offset) {
  if (fd_ < 0) return;
  // The header probe reads a few bytes and goes back: stay in the buffer.
  if (offset >= buffer_offset_ && offset - buffer_offset_ <= filled_) {
    pos_ = buffer_ + (offset - buffer_offset_);
    end_ = buffer_ + filled_;
    return;
  }
  pos_ = end_ = buffer_;
  filled_ = 0;
  buffer_offset_ = offset;
  ended_ = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0;
}

std::uint64_t FileByteSource::Size() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool FileByteSource::Refill() {
  if (ended_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_, kBlockSize);
  } while (n < 0 && errno == EINTR);
  buffer_offset_ += filled_;
  if (n <= 0) {
    filled_ = 0;
    pos_ = end_ = buffer_;
    ended_ = true;
    return false;
  }
  filled_ = static_cast<std::size_t>(n);
  pos_ = buffer_;
  end_ = buffer_ + filled_;
  return true;
}

}  // namespace varnox
