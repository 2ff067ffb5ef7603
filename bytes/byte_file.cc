// Scanned files opened once, checked on the descriptor, their start kept in memory.
#include "bytes/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnox {
namespace {

bool IsRegular(const struct stat& st) { return S_ISREG(st.st_mode); }

// OpenToScan, tried once more when it fails.
int OpenWithRetry(int dir, const char* name) {
  int fd = OpenToScan(dir, name);
  if (fd < 0) fd = OpenToScan(dir, name);
  return fd;
}

}  // namespace

int OpenToScan(int dir, const char* name) {
  // O_NONBLOCK: should the name have turned into a pipe since the status
  // was read, the open returns at once instead of waiting for a writer.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Only the owner of a file, or a process that may act as any owner, may
  // leave its access time alone; anyone else would pay a refused open per
  // file. The process's user does not change while it runs.
  static const bool may_keep_access_time = ::geteuid() == 0;
  if (may_keep_access_time) {
    int fd = ::openat(dir, name, kFlags | O_NOATIME);
    // Refused without the right to act as the owner (root in a container).
    if (fd >= 0 || errno != EPERM) return fd;
  }
  return ::openat(dir, name, kFlags);
}

long ByteFile::PreadSome(std::uint8_t* buffer, std::size_t n, std::uint64_t offset) {
  if (memory_ != nullptr) {
    if (offset >= size_) return 0;
    std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    std::memcpy(buffer, memory_ + offset, got);
    return static_cast<long>(got);
  }
  ssize_t r;
  do {
    r = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

void ByteFile::Extend(std::size_t want) {
  if (want > kCacheSize) want = kCacheSize;
  while (cached_ < want && !cache_ended_) {
    std::size_t chunk = std::min(std::max(want - cached_, kBlockSize), kCacheSize - cached_);
    long n = PreadSome(cache_ + cached_, chunk, cached_);
    if (n <= 0) {
      if (n < 0 && !read_error_) error_number_ = errno;
      read_error_ = read_error_ || n < 0;
      cache_ended_ = true;
      break;
    }
    cached_ += static_cast<std::size_t>(n);
    // A short read that reaches the size the file had at the open is its
    // end: no further call to find nothing there.
    if (static_cast<std::size_t>(n) < chunk && cached_ >= size_) cache_ended_ = true;
  }
}

std::size_t ByteFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n) {
  if (!is_open() || offset < 0) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(offset);
  if (memory_ != nullptr) return static_cast<std::size_t>(PreadSome(buffer, n, at));
  if (at + n <= kCacheSize) {
    Extend(at + n);
    std::size_t got = cached_ > at ? std::min(n, cached_ - static_cast<std::size_t>(at)) : 0;
    if (got != 0) std::memcpy(buffer, cache_ + at, got);
    return got;
  }
  std::size_t got = 0;
  while (got < n) {
    long r = PreadSome(buffer + got, n - got, at + got);
    if (r < 0) {
      if (!read_error_) error_number_ = errno;
      read_error_ = true;
    }
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::size_t ByteFile::View(std::uint64_t offset, const std::uint8_t** data) {
  *data = nullptr;
  if (!is_open()) return 0;
  if (memory_ != nullptr) {
    // The span is its own cache: no copy.
    if (offset >= size_) return 0;
    *data = memory_ + offset;
    return static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, SIZE_MAX));
  }
  if (offset < kCacheSize) {
    Extend(static_cast<std::size_t>(offset) + 1);
    if (offset >= cached_) return 0;
    *data = cache_ + offset;
    return cached_ - static_cast<std::size_t>(offset);
  }
  if (block_length_ == 0 || offset < block_offset_ || offset >= block_offset_ + block_length_) {
    long n = PreadSome(block_, kBlockSize, offset);
    if (n < 0) {
      if (!read_error_) error_number_ = errno;
      read_error_ = true;
    }
    block_offset_ = offset;
    block_length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (block_length_ == 0) return 0;
  }
  *data = block_ + (offset - block_offset_);
  return block_length_ - static_cast<std::size_t>(offset - block_offset_);
}

std::uint64_t ByteFile::HoleAt(std::uint64_t offset) {
  // The cached start is read anyway, and a small file costs no call.
  if (fd_ < 0 || offset < kCacheSize || offset >= size_) return 0;
  if (offset < known_begin_ || offset >= known_end_) {
    // No answer (a file system without holes answers with the end of the
    // file, one that does not know the calls with an error) counts as data
    // up to the size at the open.
    known_begin_ = offset;
    known_end_ = size_;
    known_hole_ = false;
    off_t hole = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    if (hole < 0) return 0;
    if (static_cast<std::uint64_t>(hole) > offset) {
      known_end_ = std::min(static_cast<std::uint64_t>(hole), size_);
      return 0;
    }
    off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    std::uint64_t end;
    if (data >= 0) {
      end = static_cast<std::uint64_t>(data);
    } else {
      // ENXIO: the hole runs to the end the file has now.
      struct stat st;
      if (errno != ENXIO || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
      end = static_cast<std::uint64_t>(st.st_size);
    }
    if (end <= offset) return 0;
    known_end_ = std::min(end, size_);
    known_hole_ = true;
  }
  return known_hole_ ? known_end_ - offset : 0;
}

bool ByteFile::ReadAll(std::string* bytes) {
  std::uint64_t offset = 0;
  const std::uint8_t* data;
  while (std::size_t n = View(offset, &data)) {
    bytes->append(reinterpret_cast<const char*>(data), n);
    offset += n;
  }
  return !read_error_;
}

bool ByteFile::Close() {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  bool closed = rc == 0 || errno == EINTR;
  fd_ = -1;
  memory_ = nullptr;
  dev_ = ino_ = size_ = known_begin_ = known_end_ = 0;
  known_hole_ = false;
  read_error_ = cache_ended_ = false;
  error_number_ = 0;
  cached_ = 0;
  block_offset_ = 0;
  block_length_ = 0;
  return closed;
}

bool ByteFile::Adopt(int fd) {
  struct stat st;
  if (fd < 0) {
    // A socket swapped in for the name is no file to examine either.
    error_number_ = errno == ENXIO ? 0 : errno;
    return false;
  }
  error_number_ = 0;
  if (::fstat(fd, &st) != 0 || !IsRegular(st)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  ino_ = static_cast<std::uint64_t>(st.st_ino);
  size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

bool OpenForRead(ByteFile* file, const std::string& path) {
  file->Close();
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    file->error_number_ = errno;
    return false;
  }
  if (!IsRegular(st)) return false;
  return file->Adopt(OpenWithRetry(AT_FDCWD, path.c_str()));
}

bool OpenListedFile(ByteFile* file, const std::string& path) {
  file->Close();
  if (path.find('\0') != std::string::npos) return false;
  return file->Adopt(OpenWithRetry(AT_FDCWD, path.c_str()));
}

void OpenMemory(ByteFile* file, const std::uint8_t* data, std::size_t size) {
  file->Close();
  static const std::uint8_t kNothing = 0;
  file->memory_ = data != nullptr ? data : &kNothing;
  file->size_ = data != nullptr ? size : 0;
}

bool OpenDescriptor(ByteFile* file, int fd) {
  file->Close();
  return file->Adopt(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

void OpenedFile::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AdoptOpenedFile(ByteFile* file, OpenedFile* opened) {
  file->Close();
  if (!opened->is_open()) return false;
  file->fd_ = opened->fd_;
  file->dev_ = opened->dev_;
  file->ino_ = opened->ino_;
  file->size_ = opened->size_;
  opened->fd_ = -1;
  return true;
}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenListedFileAt(ByteFile* file, const OpenDirectory& dir, const char* name) {
  file->Close();
  return file->Adopt(OpenWithRetry(dir.fd(), name));
}

bool OpenScannedFile(ByteFile* file, const std::string& path, ListedAs listed,
                     const OpenDirectory* dir) {
  switch (listed) {
    case ListedAs::kRegular: {
      std::size_t slash = path.rfind('/');
      if (dir != nullptr && dir->fd() >= 0 && slash != std::string::npos &&
          path.find('\0') == std::string::npos)
        return OpenListedFileAt(file, *dir, path.c_str() + slash + 1);
      return OpenListedFile(file, path);
    }
    case ListedAs::kOther:
      file->Close();
      return false;
    case ListedAs::kUnknown:
      break;
  }
  return OpenForRead(file, path);
}

}  // namespace varnox
