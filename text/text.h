// Small text, number and file helpers shared by every layer.
//
// Letters beyond ASCII follow code page 437; only its three umlaut pairs
// (ä/Ä 132/142, ö/Ö 148/153, ü/Ü 129/154) have a case mapping.
#ifndef VARNOX_TEXT_TEXT_H_
#define VARNOX_TEXT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

// Leading spaces and 0xFF bytes go; tabs stay.
std::string_view TrimLeftStr(std::string_view s);
// Trailing tabs, spaces and 0xFF bytes go.
std::string_view TrimRightStr(std::string_view s);

Str255 PadRightStr(std::string_view s, std::size_t n);
Str255 DelSpaces(std::string_view s);

// Usable in constant expressions, so readers can build their byte tables at
// compile time.
constexpr unsigned char UpCaseChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 129: return 154;  // ü
    case 132: return 142;  // ä
    case 148: return 153;  // ö
    default: return c;
  }
}
unsigned char LowCaseChar(unsigned char c);
Str255 UpperStr(std::string_view s);
Str255 LowerStr(std::string_view s);
// Lower case with the first character upper case: "mIRC" gives "Mirc".
Str255 CapitalizeStr(std::string_view s);
// Drops bytes 0-31, 128-255 and every ":".
Str255 StripNonPrintable(std::string_view s);

// Exactly `digits` uppercase hex digits of value; higher digits are dropped.
Str255 HexStr(std::uint32_t value, int digits);

// Decimal with "." as thousands separator; below 1000 right-aligned in at
// least three characters (0 gives "  0"). Sizes are 64-bit, so the pattern
// continues past the 32-bit range.
Str255 FormatNum(std::int64_t n);
// FormatNum of a 16-bit value without any spaces (767 gives "767").
Str255 FormatNum16(std::int16_t n);

inline std::int64_t MinInt(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// Extension tests: the extension (from the last "." of the name after the last
// "/", upper-cased) must begin with "." + a list entry, so "HT" matches .HTML.
bool IsScriptFile(std::string_view path);
bool IsProgramFile(std::string_view path);

// True when the path names an existing entry (links followed) and holds
// neither "?" nor "*".
bool FileExists(const std::string& path);
// Deletes the file; errors are ignored.
void EraseFile(const std::string& path);

}  // namespace varnox

#endif  // VARNOX_TEXT_TEXT_H_
