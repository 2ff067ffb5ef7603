// A skim that looks for four neighbouring bytes of each text in every line instead of storing every pair.
//
// A text stands in a line only where each run of four of its bytes does.
// The skim takes one run of each text (the one with the fewest letters,
// which text lines hold least often) and looks for all of them at once:
// each run goes into one of eight classes, and four tables of 128 bytes
// give, for a byte at each of the four places, the classes that have a run
// with it there. A place whose four bytes share a class is compared with
// the runs themselves. With vector byte permutes that is four look-ups per
// 64 places, instead of a store for every pair of bytes of every line. The skim
// says only "none can be there"; once a line holds a run, the scan is made
// again with real searches.
#ifndef VARNOX_SCRIPT_LINE_GRAMS_H_
#define VARNOX_SCRIPT_LINE_GRAMS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOX_LINE_GRAMS_WIDE 1
#endif

namespace varnox {

// Four neighbouring bytes of a text, first byte lowest.
struct TextGram {
  std::uint32_t bytes = 0;

  static constexpr std::uint32_t Pack(unsigned char a, unsigned char b, unsigned char c,
                                      unsigned char d) {
    return a | std::uint32_t{b} << 8 | std::uint32_t{c} << 16 | std::uint32_t{d} << 24;
  }
  unsigned char At(int k) const { return static_cast<unsigned char>(bytes >> (8 * k)); }

  // The run of four with the most bytes that are no letters, the first of
  // those that have as many. A text must have four bytes or more (a
  // shorter one stops the build where the runs are made as constants).
  static constexpr TextGram Of(std::string_view text) {
    if (text.size() < 4) throw "a text of fewer than four bytes has no run of four";
    auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    std::size_t best = 0;
    int best_score = -1;
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
      int score = 0;
      for (std::size_t k = 0; k < 4; ++k) score += !letter(text[i + k]);
      if (score > best_score) {
        best = i;
        best_score = score;
      }
    }
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(text[best + k]); };
    return TextGram{Pack(u(0), u(1), u(2), u(3))};
  }
};

// The runs of a search, sorted, and their class tables; made at build time.
struct GramSet {
  static constexpr std::size_t kMaxGrams = 128;
  static constexpr int kClasses = 8;
  // Bit c of classes[k][b & 127]: a run of class c has byte b at place k.
  // A byte above 127 shares the entry of its low seven bits, which can only
  // let a place through to the comparison.
  std::uint8_t classes[4][128] = {};
  std::uint32_t grams[kMaxGrams] = {};
  std::size_t count = 0;

  bool Holds(std::uint32_t gram) const {
    return std::binary_search(grams, grams + count, gram);
  }
  bool MayHold(const unsigned char* p) const {
    return (classes[0][p[0] & 127] & classes[1][p[1] & 127] & classes[2][p[2] & 127] &
            classes[3][p[3] & 127]) != 0;
  }

  // Each run goes to the class where it adds the fewest combinations of
  // bytes, so that few places of other text pass to the comparison.
  template <std::size_t N>
  static constexpr GramSet Of(const std::array<TextGram, N>& runs) {
    static_assert(N <= kMaxGrams, "too many runs for one set");
    GramSet s;
    int sizes[kClasses][4] = {};
    int members[kClasses] = {};
    for (const TextGram& g : runs) {
      auto byte = [&](int k) { return static_cast<unsigned char>(g.bytes >> (8 * k)) & 127; };
      int best = 0;
      long best_added = -1;
      for (int c = 0; c < kClasses; ++c) {
        long before = 1, after = 1;
        for (int k = 0; k < 4; ++k) {
          const bool has = (s.classes[k][byte(k)] >> c & 1) != 0;
          before *= sizes[c][k];
          after *= sizes[c][k] + (has ? 0 : 1);
        }
        const long added = after - before;
        if (best_added < 0 || added < best_added ||
            (added == best_added && members[c] < members[best])) {
          best = c;
          best_added = added;
        }
      }
      for (int k = 0; k < 4; ++k) {
        if ((s.classes[k][byte(k)] >> best & 1) == 0) ++sizes[best][k];
        s.classes[k][byte(k)] |= static_cast<std::uint8_t>(1 << best);
      }
      ++members[best];
      s.grams[s.count++] = g.bytes;
    }
    std::sort(s.grams, s.grams + s.count);
    return s;
  }
};

inline std::uint32_t LoadGram(const unsigned char* p) {
  return TextGram::Pack(p[0], p[1], p[2], p[3]);
}

// True when one of the runs of set stands in the n bytes at p, a place at a time.
inline bool HoldsGramOneByOne(const unsigned char* p, std::size_t n, const GramSet& set) {
  for (std::size_t i = 0; i + 4 <= n; ++i)
    if (set.MayHold(p + i) && set.Holds(LoadGram(p + i))) return true;
  return false;
}

#ifdef VARNOX_LINE_GRAMS_WIDE
inline bool HaveWideGrams() {
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}

// The same, 64 places a step. The loads are masked to the n bytes, so no
// byte past them is read.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline bool HoldsGramWide(
    const unsigned char* p, std::size_t n, const GramSet& set) {
  if (n < 4) return false;
  const __m512i low0 = _mm512_loadu_si512(set.classes[0]);
  const __m512i high0 = _mm512_loadu_si512(set.classes[0] + 64);
  const __m512i low1 = _mm512_loadu_si512(set.classes[1]);
  const __m512i high1 = _mm512_loadu_si512(set.classes[1] + 64);
  const __m512i low2 = _mm512_loadu_si512(set.classes[2]);
  const __m512i high2 = _mm512_loadu_si512(set.classes[2] + 64);
  const __m512i low3 = _mm512_loadu_si512(set.classes[3]);
  const __m512i high3 = _mm512_loadu_si512(set.classes[3] + 64);
  for (std::size_t i = 0; i + 4 <= n; i += 64) {
    const std::size_t left = n - i;
    // Flags of the places j whose byte p[i + k + j] lies inside the n.
    auto bytes_from = [left](std::size_t k) -> std::uint64_t {
      if (left <= k) return 0;
      return left - k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (left - k)) - 1;
    };
    const unsigned char* q = p + i;
    const __m512i c0 =
        _mm512_permutex2var_epi8(low0, _mm512_maskz_loadu_epi8(bytes_from(0), q), high0);
    const __m512i c1 =
        _mm512_permutex2var_epi8(low1, _mm512_maskz_loadu_epi8(bytes_from(1), q + 1), high1);
    const __m512i c2 =
        _mm512_permutex2var_epi8(low2, _mm512_maskz_loadu_epi8(bytes_from(2), q + 2), high2);
    const __m512i c3 =
        _mm512_permutex2var_epi8(low3, _mm512_maskz_loadu_epi8(bytes_from(3), q + 3), high3);
    const __m512i classes = _mm512_and_si512(_mm512_and_si512(c0, c1), _mm512_and_si512(c2, c3));
    // Places whose four bytes all lie inside the n.
    for (std::uint64_t m = _mm512_test_epi8_mask(classes, classes) & bytes_from(3); m != 0;
         m &= m - 1)
      if (set.Holds(LoadGram(p + i + std::countr_zero(m)))) return true;
  }
  return false;
}
#else
inline bool HaveWideGrams() { return false; }
inline bool HoldsGramWide(const unsigned char* p, std::size_t n, const GramSet& set) {
  return HoldsGramOneByOne(p, n, set);
}
#endif

// True when one of the runs of set stands in text.
inline bool HoldsGram(std::string_view text, const GramSet& set) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return HaveWideGrams() ? HoldsGramWide(p, text.size(), set)
                         : HoldsGramOneByOne(p, text.size(), set);
}

// The skim itself: every line its reader evaluates goes in; refuted from
// the first line that holds a run on.
class GramSkim {
 public:
  explicit GramSkim(const GramSet& set) : set_(set) {}
  GramSkim(const GramSkim&) = delete;
  GramSkim& operator=(const GramSkim&) = delete;

  void AddLine(std::string_view line) {
    if (!refuted_) refuted_ = HoldsGram(line, set_);
  }
  bool refuted() const { return refuted_; }
  // True when no text can stand in any line seen: the answers held.
  bool Confirmed() const { return !refuted_; }

 private:
  const GramSet& set_;
  bool refuted_ = false;
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_LINE_GRAMS_H_
