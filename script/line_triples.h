// A skim that looks for three neighbouring bytes of each text in every line, for searches of few texts.
//
// A text stands in a line only where each run of three of its bytes does.
// For a handful of texts, looking for one such run of each (the one with
// the fewest letters, which text lines hold least often) in every line
// costs a few vector comparisons per 64 bytes, where a LineSkim stores
// every pair of every line. The skim says only "none can be there"; once a
// line holds a run, the scan is made again with real searches.
#ifndef VARNOX_SCRIPT_LINE_TRIPLES_H_
#define VARNOX_SCRIPT_LINE_TRIPLES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOX_LINE_TRIPLES_WIDE 1
#endif

namespace varnox {

// Three neighbouring bytes of a text.
struct TextTriple {
  unsigned char a = 0, b = 0, c = 0;

  // The run of three with the most bytes that are no letters, the first
  // of those that have as many. A text must have three bytes or more.
  static consteval TextTriple Of(std::string_view text) {
    if (text.size() < 3) throw "a text of fewer than three bytes has no triple";
    auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    std::size_t best = 0;
    int best_score = -1;
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
      int score = !letter(text[i]) + !letter(text[i + 1]) + !letter(text[i + 2]);
      if (score > best_score) {
        best = i;
        best_score = score;
      }
    }
    return TextTriple{static_cast<unsigned char>(text[best]),
                      static_cast<unsigned char>(text[best + 1]),
                      static_cast<unsigned char>(text[best + 2])};
  }
};

// True when one of the triples stands in the n bytes at p, a byte at a time.
inline bool HoldsTripleOneByOne(const unsigned char* p, std::size_t n,
                                std::span<const TextTriple> triples) {
  for (std::size_t i = 0; i + 3 <= n; ++i)
    for (const TextTriple& t : triples)
      if (p[i] == t.a && p[i + 1] == t.b && p[i + 2] == t.c) return true;
  return false;
}

#ifdef VARNOX_LINE_TRIPLES_WIDE
inline bool HaveWideTriples() { return __builtin_cpu_supports("avx512bw"); }

// The same, 64 places a step. The loads are masked to the n bytes, so no
// byte past them is read.
__attribute__((target("avx512f,avx512bw"))) inline bool HoldsTripleWide(
    const unsigned char* p, std::size_t n, std::span<const TextTriple> triples) {
  for (std::size_t i = 0; i + 3 <= n; i += 64) {
    const std::size_t left = n - i;
    // Flags of the places j whose byte p[i + k + j] lies inside the n.
    auto bytes_from = [left](std::size_t k) -> std::uint64_t {
      if (left <= k) return 0;
      return left - k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (left - k)) - 1;
    };
    const __m512i v0 = _mm512_maskz_loadu_epi8(bytes_from(0), p + i);
    const __m512i v1 = _mm512_maskz_loadu_epi8(bytes_from(1), p + i + 1);
    const __m512i v2 = _mm512_maskz_loadu_epi8(bytes_from(2), p + i + 2);
    // Places whose three bytes all lie inside the n.
    const __mmask64 places = bytes_from(2);
    __mmask64 found = 0;
    for (const TextTriple& t : triples) {
      __mmask64 k =
          _mm512_mask_cmpeq_epi8_mask(places, v0, _mm512_set1_epi8(static_cast<char>(t.a)));
      k = _mm512_mask_cmpeq_epi8_mask(k, v1, _mm512_set1_epi8(static_cast<char>(t.b)));
      found |= _mm512_mask_cmpeq_epi8_mask(k, v2, _mm512_set1_epi8(static_cast<char>(t.c)));
    }
    if (found != 0) return true;
  }
  return false;
}
#else
inline bool HaveWideTriples() { return false; }
inline bool HoldsTripleWide(const unsigned char* p, std::size_t n,
                            std::span<const TextTriple> triples) {
  return HoldsTripleOneByOne(p, n, triples);
}
#endif

// True when one of the triples stands in the text.
inline bool HoldsTriple(std::string_view text, std::span<const TextTriple> triples) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return HaveWideTriples() ? HoldsTripleWide(p, text.size(), triples)
                           : HoldsTripleOneByOne(p, text.size(), triples);
}

// The skim itself, with the interface of a LineSkim: every line its
// reader evaluates goes in; refuted from the first line that holds a
// triple on.
class TripleSkim {
 public:
  explicit TripleSkim(std::span<const TextTriple> triples) : triples_(triples) {}
  TripleSkim(const TripleSkim&) = delete;
  TripleSkim& operator=(const TripleSkim&) = delete;

  void AddLine(std::string_view line) {
    if (!refuted_) refuted_ = HoldsTriple(line, triples_);
  }
  bool refuted() const { return refuted_; }
  // True when no text can stand in any line seen: the answers held.
  bool Confirmed() const { return !refuted_; }

 private:
  std::span<const TextTriple> triples_;
  bool refuted_ = false;
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_LINE_TRIPLES_H_
