// Line searches of the script engines filtered by bytes and byte pairs, and the skim of all lines.
//
// On a binary file a line holds most byte values, so the set of its bytes
// lets through many keywords that are not there, and each then costs a
// search of the line. A text can stand in the line only when every pair of
// neighbouring bytes in it is also a pair of neighbours in the line: the set
// of the line's pairs, made the first time the byte set lets a text through,
// answers nearly all of those. Both sets only ever say "cannot be there";
// the search itself gives every "yes" and every position. A skim
// (LineSkim) goes further: it searches no line and keeps the pairs of all
// of them in one map, which at the end rules out every text at once.
#ifndef VARNOX_SCRIPT_LINE_PAIRS_H_
#define VARNOX_SCRIPT_LINE_PAIRS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The neighbour pairs of a text as slots of a LinePairMap, made once for
// the texts a scan looks for, and whether the text repeats one byte four
// times or more in a row.
struct PairProbe {
  static constexpr std::size_t kMaxText = 56;
  std::uint16_t slots[kMaxText - 1] = {};
  std::uint8_t count = 0;  // 0 for a text of fewer than two bytes
  bool long_run = false;

  static constexpr unsigned Slot(unsigned char a, unsigned char b) {
    return (a & 127u) << 7 | (b & 127u);
  }
  constexpr PairProbe() = default;
  // A longer text is probed by its first kMaxText bytes, which can only
  // let it through more often.
  constexpr explicit PairProbe(std::string_view text) {
    std::size_t run = 1;
    for (std::size_t i = 1; i < text.size() && count < kMaxText - 1; ++i) {
      unsigned char a = static_cast<unsigned char>(text[i - 1]);
      unsigned char b = static_cast<unsigned char>(text[i]);
      slots[count++] = static_cast<std::uint16_t>(Slot(a, b));
      run = a == b ? run + 1 : 1;
      if (run >= 4) long_run = true;
    }
  }
};

// Which pairs of neighbouring bytes stood in any of a run of lines, kept
// exactly (128 x 128 flags, a byte each: setting one is a store and no read
// of a word; a byte above 127 shares the flags of its low seven bits, which
// can only let a text through), and whether a line repeated one
// byte four times in a row. A text of two or more bytes stands in none of
// the lines when one of its pairs is missing, or it has such a run and no
// line had one: a whole scan asks this once at its end instead of
// searching every line for every text.
class LinePairMap {
 public:
  void AddLine(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    std::size_t i = 1;
#ifdef __SSE2__
    // The slots of eight pairs at once, each then set on its own.
    const __m128i low7 = _mm_set1_epi16(127);
    for (; i + 8 <= n; i += 8) {
      __m128i a = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i - 1)), _mm_setzero_si128());
      __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)),
                                    _mm_setzero_si128());
      __m128i slots =
          _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low7), 7), _mm_and_si128(b, low7));
      // Taken out of the register one by one: read back from memory, the
      // slots would wait for the store of all eight.
      seen_[_mm_extract_epi16(slots, 0)] = 1;
      seen_[_mm_extract_epi16(slots, 1)] = 1;
      seen_[_mm_extract_epi16(slots, 2)] = 1;
      seen_[_mm_extract_epi16(slots, 3)] = 1;
      seen_[_mm_extract_epi16(slots, 4)] = 1;
      seen_[_mm_extract_epi16(slots, 5)] = 1;
      seen_[_mm_extract_epi16(slots, 6)] = 1;
      seen_[_mm_extract_epi16(slots, 7)] = 1;
    }
#endif
    for (; i < n; ++i) {
      seen_[PairProbe::Slot(p[i - 1], p[i])] = 1;
    }
    long_run_ |= HasRunOfFour(p, n);
  }

  // False only when the text stands in none of the lines added; a text of
  // fewer than two bytes is never ruled out.
  bool MayHold(const PairProbe& probe) const {
    if (probe.count == 0) return true;
    for (std::size_t i = 0; i < probe.count; ++i) {
      unsigned slot = probe.slots[i];
      if (seen_[slot] == 0) return false;
    }
    return !probe.long_run || long_run_;
  }
  bool MayHold(std::string_view text) const { return MayHold(PairProbe(text)); }

  // True when one of the probes may stand (MayHold). The first two pairs
  // of each are looked at together, so that the rare probe that has both
  // is the one branch taken, and only that one is looked at whole.
  bool MayHoldAny(std::span<const PairProbe> probes) const {
    for (const PairProbe& probe : probes) {
      if (probe.count == 0) return true;
      const std::uint16_t second = probe.slots[probe.count > 1 ? 1 : 0];
      if ((seen_[probe.slots[0]] & seen_[second]) != 0 && MayHold(probe)) return true;
    }
    return false;
  }

  // True when the n bytes at p hold four equal bytes in a row (few binary
  // lines do). Eight bytes at once: in w ^ (w shifted by one byte) a zero
  // byte marks two equal neighbours, and three zero bytes in a row four
  // equal bytes. A word holds the windows of four that begin in its first
  // five bytes, so the words overlap by three.
  static bool HasRunOfFour(const unsigned char* p, std::size_t n) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    // The seven neighbour pairs a word holds, in the byte order of a load.
    constexpr std::uint64_t kPairs = std::endian::native == std::endian::little
                                         ? 0x0080808080808080u
                                         : 0x8080808080808000u;
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 5) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      std::uint64_t x = std::endian::native == std::endian::little ? w ^ (w >> 8) : w ^ (w << 8);
      // Exactly the zero bytes: adding 0x7F carries into bit 7 of every
      // byte with a low bit set, and no byte carries into the next.
      std::uint64_t zero = ~(((x & kLow7) + kLow7) | x) & kPairs;
      found |= std::endian::native == std::endian::little ? zero & (zero >> 8) & (zero >> 16)
                                                          : zero & (zero << 8) & (zero << 16);
    }
    bool run = found != 0;
    for (; i + 3 < n; ++i)
      run |= (p[i] == p[i + 1]) & (p[i + 1] == p[i + 2]) & (p[i + 2] == p[i + 3]);
    return run;
  }

 private:
  std::uint8_t seen_[128 * 128] = {};
  bool long_run_ = false;
};

// A scan that searches no line: every line its readers evaluate goes into
// seen, every test answers "not there", and may_stand (which must ask seen
// for every text the tests look for) confirms that at the end. Texts are
// many, so this is asked only every 256 lines (a long text file learns
// early that it is one) and at the end; once it says a text may stand, the
// scan's answers no longer count and it is made again with real searches.
class LineSkim {
 public:
  using MayStand = bool (*)(const LinePairMap&);
  explicit LineSkim(MayStand may_stand) : may_stand_(may_stand) {}
  LineSkim(const LineSkim&) = delete;
  LineSkim& operator=(const LineSkim&) = delete;

  void AddLine(std::string_view line) {
    seen_.AddLine(line);
    ++lines_;
    if (lines_ % 256 == 0 && !refuted_) refuted_ = may_stand_(seen_);
  }
  // True once a text may stand in a line seen (as of the last check).
  bool refuted() const { return refuted_; }
  // True when no text can stand in any line seen: the answers held.
  bool Confirmed() const { return !refuted_ && !may_stand_(seen_); }

 private:
  LinePairMap seen_;
  MayStand may_stand_;
  std::uint64_t lines_ = 0;
  bool refuted_ = false;
};

// The tests of a skimming scan on one line: the line goes into the skim (a
// LineSkim or a TripleSkim); every text is absent until the skim is
// refuted, then every text is there, which ends a search at once (its
// result is thrown away).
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
