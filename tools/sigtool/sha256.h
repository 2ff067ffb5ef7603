// SHA-256 of a file, to check that a sample is the one its manifest lists.
#ifndef VARNOX_TOOLS_SIGTOOL_SHA256_H_
#define VARNOX_TOOLS_SIGTOOL_SHA256_H_

#include <string>
#include <string_view>

namespace varnox::sigtool {

// 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The digest of a whole file; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_SHA256_H_
