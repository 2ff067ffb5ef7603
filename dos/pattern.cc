// The hashes and the byte search from which the detectors build their keys.
#include "dos/pattern.h"

#include "driver/console.h"
#include "driver/report.h"

namespace varnox {
namespace {

std::uint16_t ShiftSum(SamplePtr p, int run, unsigned factor) {
  std::uint16_t h = 0;
  for (int i = 0; i < run; ++i) h = static_cast<std::uint16_t>(h * factor + p[i]);
  return h;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Patterns are built into the program, so a bad one is a fault of the build.
[[noreturn]] void InternalError() {
  console::Write("Constant: Internal error (val)");
  console::EndLine();
  ExitWith(2);
}

// Decodes the digit pairs (a trailing odd digit is ignored); returns n.
int DecodePattern(std::string_view pattern, std::uint8_t* bytes) {
  if (pattern.size() > 255) pattern = pattern.substr(0, 255);
  int n = static_cast<int>(pattern.size() / 2);
  for (int i = 0; i < n; ++i) {
    int hi = HexDigit(pattern[2 * i]);
    int lo = HexDigit(pattern[2 * i + 1]);
    if (hi < 0 || lo < 0) InternalError();
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return n;
}

}  // namespace

std::uint16_t ShiftSum4(SamplePtr p) { return ShiftSum(p, 4, 16); }
std::uint16_t ShiftSum8(SamplePtr p) { return ShiftSum(p, 8, 4); }
std::uint16_t ShiftSum16(SamplePtr p) { return ShiftSum(p, 16, 2); }

bool FindHexPattern(SamplePtr region, std::string_view pattern, std::uint8_t marker,
                    std::uint16_t length, std::uint16_t* position) {
  *position = 0;
  const std::int64_t base = region.offset();
  // A marker in the last byte of the length is never a candidate, and no
  // candidate may lie outside the sample.
  std::int64_t last = static_cast<std::int64_t>(length) - 2;
  if (base + last > kSampleSize - 1) last = kSampleSize - 1 - base;
  std::uint8_t bytes[128];
  int n = -1;  // decoded on the first candidate only
  for (std::int64_t m = base < 0 ? -base : 0; m <= last; ++m) {
    // Straight to the next marker byte: most windows hold few of them.
    std::int64_t hit = region.FindByte(base + m, base + last, marker);
    if (hit < 0) return false;
    m = hit - base;
    if (pattern.empty()) {
      *position = static_cast<std::uint16_t>(m + 1);
      return true;
    }
    if (n < 0) n = DecodePattern(pattern, bytes);
    // Every compared byte must lie inside the sample.
    if (base + m + n > kSampleSize) return false;
    int i = 0;
    while (i < n && region.base()[base + m + i] == bytes[i]) ++i;
    if (i == n) {
      *position = static_cast<std::uint16_t>(n >= 1 ? m + 1 + n : m + 2);
      return true;
    }
  }
  return false;
}

}  // namespace varnox
