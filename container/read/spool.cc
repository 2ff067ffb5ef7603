// The temporary file for long members: O_TMPFILE first, mkstemp and unlink where that is refused.
#include "container/read/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace varnox::container {

bool SpoolFile::Open() {
  // Closing first lets Open run again on the same object, dropping the old descriptor and
  // restarting the size at zero.
  Close();
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::string templ = dir + "/varnox-member-XXXXXX";
    // mkostemp rewrites the XXXXXX of templ in place, so the unlink below removes the very name it
    // created.
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    ::unlink(templ.c_str());
  }
  size_ = 0;
  return true;
}

bool SpoolFile::Append(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    // pwrite at size_ appends at the tracked end without moving the descriptor's own offset.
    ssize_t w = ::pwrite(fd_, bytes, n, static_cast<off_t>(size_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes becomes a failure with ENOSPC, so the loop cannot spin and the
      // caller still finds errno set.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
    size_ += static_cast<std::uint64_t>(w);
  }
  return true;
}

void SpoolFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace varnox::container
