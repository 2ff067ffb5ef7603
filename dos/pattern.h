// The hashes and the byte search from which the detectors build their keys.
#ifndef VARNOX_DOS_PATTERN_H_
#define VARNOX_DOS_PATTERN_H_

#include <cstdint>
#include <string_view>

#include "dos/sample.h"

namespace varnox {

// h = h * F + byte over a run of bytes, in 16 bits: 4 bytes with F = 16,
// 8 bytes with F = 4, 16 bytes with F = 2. Bytes 01 02 03 04 give 0x1234.
std::uint16_t ShiftSum4(SamplePtr p);
std::uint16_t ShiftSum8(SamplePtr p);
std::uint16_t ShiftSum16(SamplePtr p);

// Searches region for pattern, a text of hexadecimal digit pairs whose first
// pair is marker. Only bytes 0 ... length - 2 of the region are candidates
// for the marker; the bytes after it are compared wherever they lie, but a
// match may not reach past the end of the sample. On a match *position is
// the 1-based index of the first byte after it (m + 1 + n for a marker at
// 0-based m and n pattern bytes). A pair that is not hexadecimal ends the
// program with exit code 2 once a marker has been found.
bool FindHexPattern(SamplePtr region, std::string_view pattern, std::uint8_t marker,
                    std::uint16_t length, std::uint16_t* position);

}  // namespace varnox

#endif  // VARNOX_DOS_PATTERN_H_
