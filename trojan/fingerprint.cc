// Header fingerprints and whole-file checksums.
#include "trojan/fingerprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace varnox {

// Byte i is added at weight 2 to the power 31 - i, modulo 2^32, so larger byte values overlap
// their neighbours' weights; zeros but for byte 31 = 3 give 3, and byte 30 = 1 alone gives 2.
std::uint32_t HeaderFingerprint(const std::uint8_t* bytes32) {
  std::uint32_t h = 0;
  for (int i = 0; i < 32; ++i) h = h * 2 + bytes32[i];
  return h;
}

TCrc::TCrc(std::uint32_t generator) {
  if (generator == 0) generator = 0xEDB88320u;
  // Entry i is byte i run through eight LSB-first division steps by the generator, which
  // DescriptorChecksum then applies one byte at a time.
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ generator : v >> 1;
    table_[i] = v;
  }
}

std::uint32_t TCrc::FileChecksum(const std::string& path) {
  int fd = -1;
  // An interrupted or busy open is tried again, ten more times at most.
  for (int attempt = 0; attempt <= 10; ++attempt) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  if (fd < 0) return 0xFFFFFFFFu;
  std::uint32_t crc = DescriptorChecksum(fd);
  ::close(fd);
  return crc;
}

std::uint32_t TCrc::DescriptorChecksum(int fd) {
  std::uint32_t crc = 0xFFFFFFFFu;
  unsigned char buffer[10240];
  off_t offset = 0;
  while (true) {
    // pread with its own offset leaves the descriptor's position alone; an interruption is
    // retried, and end of file or any other error ends the sum over what was read so far.
    ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    offset += got;
    for (ssize_t i = 0; i < got; ++i) crc = (crc >> 8) ^ table_[(crc ^ buffer[i]) & 0xFF];
  }
  // An empty file gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace varnox
