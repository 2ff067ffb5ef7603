// Reading signature files whole, in one read where the size allows.
#include "sigfiles/sig_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnox {
namespace {

int OpenRegular(const std::string& path) {
  // O_NONBLOCK: should the name have turned into a pipe since it was looked
  // at, the open returns at once instead of waiting for a writer.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Appends what fd holds from its offset on. The buffer has room for one byte
// more than the size, so that a read coming short of it finds the end in the
// same call; a file that grew meanwhile is read on until a read comes short.
void ReadToEnd(int fd, std::size_t size, std::string* bytes) {
  std::size_t start = bytes->size();
  std::size_t want = size + 1;
  while (true) {
    bytes->resize(start + want);
    ssize_t n;
    do {
      n = ::read(fd, bytes->data() + start, want);
    } while (n < 0 && errno == EINTR);
    std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
    start += got;
    if (n <= 0 || got < want) break;
    want = size + 1 > 65536 ? size + 1 : 65536;
  }
  bytes->resize(start);
}

}  // namespace

bool ReadTrustedFile(const std::string& path, std::string* bytes, bool* close_failed,
                     std::string* untrusted, bool known_regular) {
  *close_failed = false;
  untrusted->clear();
  if (path.find('\0') != std::string::npos) return false;
  // Only a regular file is opened: a device is not even touched.
  struct stat st;
  if (!known_regular && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
  int fd = OpenRegular(path);
  if (fd < 0) fd = OpenRegular(path);  // the one retry
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Swapped for something else since it was looked at: no file to read.
    ::close(fd);
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    *untrusted = "it is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *untrusted = "group or others may write it";
  }
  if (!untrusted->empty()) {
    ::close(fd);
    return false;
  }
  ReadToEnd(fd, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0, bytes);
  *close_failed = ::close(fd) != 0 && errno != EINTR;
  return true;
}

}  // namespace varnox
