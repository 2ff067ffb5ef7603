// Line searches of the script engines filtered by bytes and byte pairs, and the tests of a skimming scan.
//
// On a binary file a line holds most byte values, so the set of its bytes
// lets through many keywords that are not there, and each then costs a
// search of the line. A text can stand in the line only when every pair of
// neighbouring bytes in it is also a pair of neighbours in the line: the set
// of the line's pairs, made the first time the byte set lets a text through,
// answers nearly all of those. Both sets only ever say "cannot be there";
// the search itself gives every "yes" and every position. A skim
// (GramSkim) goes further: it searches no line at all, and proves at the
// end that no line held any text.
#ifndef VARNOX_SCRIPT_LINE_PAIRS_H_
#define VARNOX_SCRIPT_LINE_PAIRS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/bounded_string.h"
#include "text/char_set.h"

namespace varnox {

// Adjacent byte pairs hashed into 512 bits. Two pairs may share a bit; that
// lets a text through more often, never less.
struct PairSet {
  std::uint64_t bits[8] = {};

  // 37 is odd: two pairs with the same second byte and different first
  // bytes never share a bit.
  static constexpr unsigned Slot(unsigned char a, unsigned char b) {
    return (a * 37u + b) & 511u;
  }
  constexpr void Add(unsigned char a, unsigned char b) {
    unsigned slot = Slot(a, b);
    bits[slot >> 6] |= std::uint64_t{1} << (slot & 63);
  }
  constexpr bool Covers(const PairSet& other) const {
    std::uint64_t missing = 0;
    for (int w = 0; w < 8; ++w) missing |= other.bits[w] & ~bits[w];
    return missing == 0;
  }
  static constexpr PairSet Of(std::string_view s) {
    PairSet set;
    for (std::size_t i = 1; i < s.size(); ++i)
      set.Add(static_cast<unsigned char>(s[i - 1]), static_cast<unsigned char>(s[i]));
    return set;
  }
};

// A text to search for with the sets of its bytes and of its pairs.
struct LineNeedle {
  std::string_view text;
  CharSet chars;
  PairSet pairs;

  // Texts written in the code get their sets at compile time.
  consteval LineNeedle(const char* s)  // NOLINT: implicit on purpose
      : text(s), chars(CharSet::Of(text)), pairs(PairSet::Of(text)) {}
  constexpr LineNeedle(std::string_view s, const CharSet& c, const PairSet& p)
      : text(s), chars(c), pairs(p) {}
};

// The filtered tests on one line (which must outlive it and stay unchanged).
class PairIndexedLine {
 public:
  explicit PairIndexedLine(const Str255& line) : line_(line), chars_(CharSet::Of(line.view())) {}

  // The set of the line's bytes.
  const CharSet& chars() const { return chars_; }

  // 1-based position of the first occurrence, 0 when absent.
  std::size_t Pos(const LineNeedle& n) {
    if (!chars_.Covers(n.chars)) return 0;
    if (!pairs_made_) {
      pairs_ = PairSet::Of(line_.view());
      pairs_made_ = true;
    }
    return pairs_.Covers(n.pairs) ? line_.Pos(n.text) : 0;
  }
  bool Contains(const LineNeedle& n) { return Pos(n) != 0; }

 private:
  const Str255& line_;
  CharSet chars_;
  bool pairs_made_ = false;
  PairSet pairs_;
};

// The tests of a skimming scan on one line: the line goes into the skim (a
// GramSkim); every text is absent until the skim is refuted, then every
// text is there, which ends a search at once (its result is thrown away).
template <class Skim>
class SkimmedLine {
 public:
  SkimmedLine(const Str255& line, Skim& skim) : skim_(skim) { skim.AddLine(line.view()); }
  std::size_t Pos(const LineNeedle&) const { return skim_.refuted() ? Str255::kMax : 0; }
  bool Contains(const LineNeedle& n) const { return Pos(n) != 0; }

 private:
  Skim& skim_;
};

// The same tests as a plain search of the line, which the filtered ones must
// always agree with: for the tests that compare whole scans made each way.
class PlainLine {
 public:
  explicit PlainLine(const Str255& line) : line_(line) {}
  std::size_t Pos(const LineNeedle& n) { return line_.Pos(n.text); }
  bool Contains(const LineNeedle& n) { return Pos(n) != 0; }

 private:
  const Str255& line_;
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_LINE_PAIRS_H_
