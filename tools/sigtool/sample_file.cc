// Size, checksum and fingerprint of a sample file.
#include "tools/sigtool/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sigfiles/fingerprint.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox::sigtool {

// Opens the file, checks with fstat that it is a regular file, and reads the first 32 bytes with
// pread at offset 0. The descriptor is closed before any result is judged, so every later return
// leaves nothing open. On success the checksum reads the file a second time, by path.
bool ReadTrojanFacts(const std::string& path, TrojanFacts* facts, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  std::uint8_t header[32];
  ssize_t got = 0;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // The read is retried while it fails with EINTR; when the fstat check failed, got stays 0.
    while ((got = ::pread(fd, header, sizeof header, 0)) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  if (!ok) {
    *error = path + ": not a regular file";
    return false;
  }
  // Both the bytes actually read and the size from fstat must reach 32.
  if (got < 32 || st.st_size < 32) {
    *error = path + ": shorter than 32 bytes; the scanner never looks such a file up";
    return false;
  }
  facts->search_text = TrojanSearchKey(header);
  facts->size = st.st_size;
  facts->fingerprint = HeaderFingerprint(header);
  facts->checksum = Crc32(0xDEBB20E3u).FileChecksum(path);
  return true;
}

Str255 TrojanSearchText(const std::string& path) {
  TrojanFacts facts;
  std::string error;
  // The reason is dropped, and an empty Str255 stands for failure.
  return ReadTrojanFacts(path, &facts, &error) ? facts.search_text : Str255();
}

std::string TrojanTableRow(const TrojanFacts& facts, std::int32_t number, const std::string& name) {
  // Only the numbers go through snprintf; the name is appended afterwards, so its length is not
  // limited by this buffer. For number 5, size 1024, checksum 0xABCD and fingerprint 0x12345678
  // this gives TROJAN_ROW(5, 1024, 0x0000ABCD, 0x12345678, "name").
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "TROJAN_ROW(%d, %lld, 0x%08X, 0x%08X, \"", number,
                static_cast<long long>(facts.size), facts.checksum, facts.fingerprint);
  return numbers + name + "\")";
}

}  // namespace varnox::sigtool
