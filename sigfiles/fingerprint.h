// Cheap and exact identities of a file: the shift-and-add fingerprint of its
// first 32 bytes and a table-driven CRC of the whole file.
#ifndef VARNOX_SIGFILES_FINGERPRINT_H_
#define VARNOX_SIGFILES_FINGERPRINT_H_

#include <cstdint>
#include <string>

namespace varnox {

class ByteFile;

std::uint32_t HeaderFingerprint(const std::uint8_t* bytes32);

// A reflected 32-bit CRC (initial value and final XOR 0xFFFFFFFF) under a
// chosen generator; the trojan rows use 0xDEBB20E3.
class Crc32 {
 public:
  // 0 selects the common CRC-32 polynomial 0xEDB88320.
  explicit Crc32(std::uint32_t generator = 0);
  // 0xFFFFFFFF when the file cannot be opened.
  std::uint32_t FileChecksum(const std::string& path);
  // The checksum of an open file, read from its first byte on.
  std::uint32_t Checksum(ByteFile& file);
  const std::uint32_t* ChecksumTable() const { return table_; }

 private:
  std::uint32_t table_[256];
};

}  // namespace varnox

#endif  // VARNOX_SIGFILES_FINGERPRINT_H_
