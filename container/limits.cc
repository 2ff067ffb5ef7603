// The texts of the limits as the not-examined reasons print them.
#include "container/limits.h"

namespace varnox::container {

std::string SizeText(std::uint64_t bytes) {
  if (bytes != 0 && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes != 0 && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % (1ull << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string NestingReason(unsigned max_depth) {
  return "nesting deeper than " + std::to_string(max_depth) + (max_depth == 1 ? " level" : " levels");
}

}  // namespace varnox::container
