// The hashes and the byte search from which the detectors build their keys.
#ifndef VARNOX_DOS_PATTERN_H_
#define VARNOX_DOS_PATTERN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/sample.h"

namespace varnox {

// h = h * F + byte over a run of bytes, in 16 bits: 4 bytes with F = 16,
// 8 bytes with F = 4, 16 bytes with F = 2. Bytes 01 02 03 04 give 0x1234.
std::uint16_t ShiftSum4(SamplePtr p);
std::uint16_t ShiftSum8(SamplePtr p);
std::uint16_t ShiftSum16(SamplePtr p);

namespace pattern_internal {
// Reached only while decoding a pattern that is not hexadecimal digit pairs;
// being no constant expression, it turns such a pattern into a build error.
void NotAHexPattern();

// The pair scan behind the searches in a given vector width (16, 32 or 64
// bytes; a width the processor lacks runs as the widest it has), for the
// tests: the first offset i from lo to hi with buf[i] == a and buf[i + 1] ==
// b, or -1 (buf[hi + 1] must exist).
std::int64_t FindPairScan(int width, const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                          std::uint8_t a, std::uint8_t b);
// FindAfterAnyOf in the narrow vectors only, for the tests.
std::int64_t FindAfterAnyOfNarrowScan(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                                      const std::uint8_t (&firsts)[3], std::uint8_t second);
}  // namespace pattern_internal

// A pattern written as hexadecimal digit pairs, decoded while the program is
// built: the searches compare bytes and never parse text, and a pattern that
// is not 1 to kCapacity digit pairs does not build. Its marker is its first
// byte.
class HexBytes {
 public:
  static constexpr int kCapacity = 24;

  // Whether hex is such a pattern.
  static constexpr bool Valid(std::string_view hex) {
    if (hex.size() < 2 || hex.size() % 2 != 0 || hex.size() / 2 > kCapacity) return false;
    for (char c : hex)
      if (Digit(c) < 0) return false;
    return true;
  }

  template <std::size_t N>
  consteval HexBytes(const char (&hex)[N]) {  // NOLINT: built from literals on purpose
    if (!Valid(std::string_view(hex, N - 1))) pattern_internal::NotAHexPattern();
    count_ = static_cast<std::uint8_t>((N - 1) / 2);
    for (std::size_t i = 0; i < count_; ++i)
      bytes_[i] = static_cast<std::uint8_t>(Digit(hex[2 * i]) * 16 + Digit(hex[2 * i + 1]));
  }

  constexpr const std::uint8_t* data() const { return bytes_; }
  constexpr int size() const { return count_; }
  constexpr std::uint8_t marker() const { return bytes_[0]; }

 private:
  static constexpr int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::uint8_t bytes_[kCapacity] = {};
  std::uint8_t count_ = 0;
};

// Searches region for pattern. Only bytes 0 ... length - 2 of the region are
// candidates for its marker; the bytes after it are compared wherever they
// lie, but a match may not reach past the end of the sample. On a match
// *position is the 1-based index of the first byte after it (m + 1 + n for
// a marker at 0-based m and n pattern bytes), else 0.
bool FindHexBytes(SamplePtr region, const HexBytes& pattern, std::uint16_t length,
                  std::uint16_t* position);

// The first buffer offset i from lo to hi of a sample buffer where byte
// i + 1 is second and byte i one of the three firsts, or -1; the range is
// clipped so that both bytes lie inside the sample.
std::int64_t FindAfterAnyOf(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                            const std::uint8_t (&firsts)[3], std::uint8_t second);
// The same over the buffer of sample, answered by its pair index when that
// keeps the three pairs.
std::int64_t FindAfterAnyOf(SamplePtr sample, std::int64_t lo, std::int64_t hi,
                            const std::uint8_t (&firsts)[3], std::uint8_t second);

// Every place where one byte pair starts among the candidates of a search
// over region and length, found in one pass. Several searches for patterns
// that begin with the same two bytes, over windows inside that one, then
// test only those places instead of each scanning the window again. The
// sample must not change while the hits are in use.
class PairHits {
 public:
  static constexpr int kCapacity = 16;

  PairHits(SamplePtr region, std::uint16_t length, std::uint8_t first, std::uint8_t second);

  // Exactly FindHexBytes(region, pattern, length, position). The hits answer
  // it when the pattern starts with this pair and its candidates lie in the
  // scanned range of the same buffer; any other search scans as usual.
  bool Find(SamplePtr region, const HexBytes& pattern, std::uint16_t length,
            std::uint16_t* position) const;

 private:
  const std::uint8_t* buf_;
  std::int64_t lo_, hi_;  // the scanned buffer offsets; lo_ > hi_ for none
  std::uint8_t first_, second_;
  bool overflow_ = false;  // more hits than kCapacity: searches scan as usual
  int count_ = 0;
  std::int64_t hits_[kCapacity];  // ascending buffer offsets
};

}  // namespace varnox

#endif  // VARNOX_DOS_PATTERN_H_
