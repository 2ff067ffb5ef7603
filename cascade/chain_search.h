// Helpers of the sub-tables that find code by chains of byte searches: one
// search of a chain, and the family name made of a prefix and two keys.
#ifndef VARNOX_CASCADE_CHAIN_SEARCH_H_
#define VARNOX_CASCADE_CHAIN_SEARCH_H_

#include <cstdint>
#include <string_view>

#include "dos/pattern.h"
#include "dos/sample.h"
#include "text/bounded_string.h"
#include "text/text.h"

namespace varnox {

// One search of a chain: pattern at sample + start with its first byte, the
// marker, in the first window - 1 bytes; *p is the 1-based position after
// the match, counted from sample + start.
inline bool FindInChain(SamplePtr sample, std::int64_t start, const HexBytes& pattern,
                        std::uint16_t window, std::uint16_t* p) {
  return FindHexBytes(sample + start, pattern, window, p);
}

// prefix + key1 + "-" + key2, the keys in 4 upper-case hexadecimal digits.
inline Str255 KeyedName(std::string_view prefix, std::uint16_t key1, std::uint16_t key2) {
  Str255 name(prefix);
  name += HexStr(key1, 4);
  name += "-";
  name += HexStr(key2, 4);
  return name;
}

}  // namespace varnox

#endif  // VARNOX_CASCADE_CHAIN_SEARCH_H_
