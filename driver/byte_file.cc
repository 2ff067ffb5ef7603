// Scanned files opened once, checked on the descriptor, read at offsets.
#include "driver/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnox {
namespace {

bool IsRegular(const struct stat& st) { return S_ISREG(st.st_mode); }

int OpenRegular(const std::string& path) {
  // O_NONBLOCK: should the name have turned into a pipe since the status
  // was read, the open returns at once instead of waiting for a writer.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::size_t ByteFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n) const {
  if (fd_ < 0 || offset < 0) return 0;
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, buffer + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void ByteFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OpenForRead(ByteFile* file, const std::string& path) {
  file->Close();
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !IsRegular(st)) return false;
  int fd = OpenRegular(path);
  if (fd < 0) fd = OpenRegular(path);  // the one retry
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !IsRegular(st)) {
    ::close(fd);
    return false;
  }
  file->fd_ = fd;
  file->dev_ = static_cast<std::uint64_t>(st.st_dev);
  file->ino_ = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace varnox
