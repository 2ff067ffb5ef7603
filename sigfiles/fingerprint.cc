// Header fingerprints and whole-file checksums.
#include "sigfiles/fingerprint.h"

#include "bytes/byte_file.h"

namespace varnox {

std::uint32_t HeaderFingerprint(const std::uint8_t* bytes32) {
  std::uint32_t h = 0;
  // Each step doubles the sum and adds the next byte, wrapping modulo 2^32, so byte i carries
  // weight 2^(31 - i).
  for (int i = 0; i < 32; ++i) h = h * 2 + bytes32[i];
  return h;
}

Crc32::Crc32(std::uint32_t generator) {
  // Zero selects the built-in generator.
  if (generator == 0) generator = 0xEDB88320u;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    // Reflected bitwise division: each of the 8 steps shifts right and applies the generator when
    // the low bit was set.
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ generator : v >> 1;
    table_[i] = v;
  }
}

std::uint32_t Crc32::FileChecksum(const std::string& path) {
  ByteFile file;
  if (!OpenForRead(&file, path)) return 0xFFFFFFFFu;
  return Checksum(file);
}

std::uint32_t Crc32::Checksum(ByteFile& file) {
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t offset = 0;
  const std::uint8_t* data;
  // View returns how many bytes it exposes at offset; the loop ends when it returns 0.
  while (std::size_t got = file.View(offset, &data)) {
    offset += got;
    for (std::size_t i = 0; i < got; ++i) crc = (crc >> 8) ^ table_[(crc ^ data[i]) & 0xFF];
  }
  // The register starts at all ones and is inverted at the end.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace varnox
