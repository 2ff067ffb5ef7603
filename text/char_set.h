// Quick substring tests for engines that search one line for many texts.
//
// A text that holds a byte the line lacks cannot stand in it, so the set of
// a line's bytes, made once, answers most searches without looking at the
// line at all. The sets of texts written in the code are made at compile time.
#ifndef VARNOX_TEXT_CHAR_SET_H_
#define VARNOX_TEXT_CHAR_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

struct CharSet {
  std::uint64_t bits[4] = {};

  constexpr void Add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
  // True when every byte of other is in this set. One test of all four
  // words: the keyword loops ask this of every line, mostly with "no".
  constexpr bool Covers(const CharSet& other) const {
    return ((other.bits[0] & ~bits[0]) | (other.bits[1] & ~bits[1]) |
            (other.bits[2] & ~bits[2]) | (other.bits[3] & ~bits[3])) == 0;
  }
  // Four sets take turns: adding every byte into one set would make each
  // byte wait for the store of the one before it.
  static constexpr CharSet Of(std::string_view s) {
    CharSet part[4];
    std::size_t i = 0;
    for (; i + 4 <= s.size(); i += 4)
      for (std::size_t k = 0; k < 4; ++k) part[k].Add(static_cast<unsigned char>(s[i + k]));
    for (; i < s.size(); ++i) part[0].Add(static_cast<unsigned char>(s[i]));
    CharSet set;
    for (int w = 0; w < 4; ++w)
      set.bits[w] = part[0].bits[w] | part[1].bits[w] | part[2].bits[w] | part[3].bits[w];
    return set;
  }
};

// A text to search for, with its set of bytes.
struct Needle {
  std::string_view text;
  CharSet chars;

  constexpr Needle() = default;
  // Texts written in the code get their set at compile time.
  consteval Needle(const char* s) : text(s), chars(CharSet::Of(text)) {}  // NOLINT
  constexpr explicit Needle(std::string_view s) : text(s), chars(CharSet::Of(s)) {}
  constexpr Needle(std::string_view s, const CharSet& set) : text(s), chars(set) {}
  constexpr bool empty() const { return text.empty(); }
};

// A line and the set of its bytes. The set may be taken before bytes are
// deleted from the line: a larger set only lets more searches through.
class IndexedLine {
 public:
  explicit IndexedLine(const Str255& line) : line_(line), chars_(CharSet::Of(line.view())) {}

  const Str255& line() const { return line_; }
  // 1-based position of the first occurrence, 0 when absent.
  std::size_t Pos(const Needle& n) const {
    return chars_.Covers(n.chars) ? line_.Pos(n.text) : 0;
  }
  bool Contains(const Needle& n) const { return Pos(n) != 0; }

 private:
  const Str255& line_;
  CharSet chars_;
};

}  // namespace varnox

#endif  // VARNOX_TEXT_CHAR_SET_H_
