// The bounds a container read keeps to: nesting, member and total sizes, member count, compression ratio.
#ifndef VARNOX_CONTAINER_LIMITS_H_
#define VARNOX_CONTAINER_LIMITS_H_

#include <cstdint>
#include <string>

namespace varnox::container {

struct Limits {
  // Container levels opened, the file on disk being the first: with 16, a
  // container found at the 17th level is handed over as a member but not
  // opened.
  unsigned max_depth = 16;
  // A member is handed over with at most this many bytes; a longer one is
  // cut there and reported.
  std::uint64_t max_member_bytes = 100ull << 20;
  // All members at all levels of one file on disk together, counting the
  // bytes of cut members that had to be decompressed to get past them.
  std::uint64_t max_total_bytes = 1ull << 30;
  // Members of one container (one archive, one mailbox or message).
  std::uint64_t max_members = 100000;
  // A member that has expanded to ratio_check_bytes and whose bytes so far
  // are more than max_ratio times what they were decompressed from is cut.
  std::uint64_t max_ratio = 1000;
  std::uint64_t ratio_check_bytes = 10ull << 20;
  // Members up to this size stay in memory; longer ones go to an unnamed
  // temporary file.
  std::uint64_t in_memory_bytes = 8ull << 20;
};

// A byte count as the reasons print it: "1 GiB", "100 MiB", "4 KiB", "1500 bytes".
std::string SizeText(std::uint64_t bytes);
// The reason for a container past the depth limit: "nesting deeper than 16 levels".
std::string NestingReason(unsigned max_depth);

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_LIMITS_H_
