// Reading signature-file lines.
#include "script/sig_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnox {

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* close_failed) {
  *close_failed = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  *close_failed = ::close(fd) != 0;
  return true;
}

}  // namespace varnox
