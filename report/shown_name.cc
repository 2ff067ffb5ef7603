// Escaping file names for the console and the log, and shortening paths to a column.
#include "report/shown_name.h"

namespace varnox {
namespace {

// The code point of the well-formed UTF-8 sequence at s[i] and its length;
// 0 when the bytes there are none (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  std::size_t n;
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; *cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; *cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; *cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    *cp = *cp << 6 | (at(i + k) & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return n;
}

// Characters that a terminal takes as controls although they are valid
// UTF-8: the C1 range and the bidirectional embeddings, overrides and
// isolates, which show a name in an order other than its bytes'; and the
// invisible direction marks (left-to-right, right-to-left, Arabic letter),
// which turn the dots and slashes beside them around just as well.
bool IsHiddenControl(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  auto hex_byte = [&shown](unsigned char c) {
    shown += "\\x";
    shown += kHexDigits[c >> 4];
    shown += kHexDigits[c & 15];
  };
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    std::uint32_t cp = c;
    std::size_t n = c < 0x80 ? 1 : DecodeUtf8(name, i, &cp);
    if (n == 0) {
      // A byte of no character: 0x80 to 0x9F are C1 controls to an 8-bit
      // terminal; higher ones are passed on as they are.
      if (c < 0xA0) {
        hex_byte(c);
      } else {
        shown += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (n > 1) {
      if (IsHiddenControl(cp)) {
        shown += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) shown += kHexDigits[(cp >> shift) & 15];
      } else {
        shown.append(name.substr(i, n));
      }
      i += n;
      continue;
    }
    ++i;
    if (c >= 32 && c != 127 && c != '\\') {
      shown += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\\': shown += "\\\\"; break;
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case '\r': shown += "\\r"; break;
      default: hex_byte(c);
    }
  }
  return shown;
}

Str255 ShortenPath(std::string_view path, std::uint8_t n) {
  // Paths keep their full length, so the tail is taken from the whole path.
  std::string_view s = path;
  if (s.size() <= n || n <= 7) return Str255(s);
  Str255 tail(s.substr(s.size() - (n - 4)));
  std::size_t c = tail.Pos("/");
  if (c <= 16 && tail.size() >= 32 && c > 1) tail.Delete(1, c - 1);
  if (tail.size() + 5 > n) {
    // A cut inside a character would leave its continuation bytes alone.
    std::size_t from = s.size() - (n - 5);
    for (int k = 0; k < 3 && from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80; ++k)
      ++from;
    tail = Str255(s.substr(from));
  }
  return Str255(s.substr(0, 3)) + ".." + tail;
}

std::string ShownMemberName(std::string_view path, std::string_view member) {
  if (member.empty()) return ShownName(path);
  std::string whole(path);
  whole += "//";
  whole += member;
  return ShownName(whole);
}

}  // namespace varnox
