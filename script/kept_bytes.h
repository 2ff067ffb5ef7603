// Sixteen bytes of a line at once: which of them a line keeps, upper-cased and packed together.
//
// Both line readers keep a byte when it lies in a range (the same before and
// after upper-casing, which moves only "a".."z"), and the IRC reader drops
// five separators besides. Through byte shuffles, where the processor has
// them, the kept bytes of a block are packed in a few steps instead of one
// table look-up and store per byte. Elsewhere HaveBlockPacking() is false and
// the readers go byte by byte.
#ifndef VARNOX_SCRIPT_KEPT_BYTES_H_
#define VARNOX_SCRIPT_KEPT_BYTES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOX_KEPT_BYTES_SHUFFLE 1
#endif

namespace varnox::kept_bytes {

inline constexpr std::size_t kBlock = 16;

// The lines the two readers make.
enum class Kind : std::uint8_t {
  kScript,  // keeps 33..128
  kIrc,     // keeps 33..127 other than "+", ".", "{", "}", ":"
};

#ifdef VARNOX_KEPT_BYTES_SHUFFLE

// For each set of eight flags, the places of the set ones in order (then
// 0x80, which a shuffle turns into a zero byte), and how many are set.
struct PackOrder {
  std::uint8_t places[256][8];
  std::uint8_t counts[256];
};
inline constexpr PackOrder kPackOrder = [] {
  PackOrder o{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int b = 0; b < 8; ++b)
      if ((m >> b & 1) != 0) o.places[m][n++] = static_cast<std::uint8_t>(b);
    o.counts[m] = static_cast<std::uint8_t>(n);
    for (int k = n; k < 8; ++k) o.places[m][k] = 0x80;
  }
  return o;
}();

inline bool HaveBlockPacking() { return __builtin_cpu_supports("ssse3"); }

// Flags of the bytes of block that are CR or LF (bit i for byte i).
__attribute__((target("ssse3"))) inline unsigned LineEnds(const unsigned char* block) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// Flags of the bytes of block that end a line of kind: CR or LF in a
// script, LF alone in an IRC or batch file (whose lines drop the CR).
__attribute__((target("ssse3"))) inline unsigned LineEndsOf(const unsigned char* block, Kind kind) {
  if (kind == Kind::kScript) return LineEnds(block);
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}

// Writes the kept bytes of the 16 at block, upper-cased and in order, to
// out and returns their number; of the bytes whose flag in within (bit i
// for byte i) is set, the others are left out. out must have room for 16
// bytes: the bytes past the kept ones are overwritten with anything.
__attribute__((target("ssse3"))) inline std::size_t PackKept(const unsigned char* block,
                                                             unsigned char* out, Kind kind,
                                                             unsigned within = 0xFFFF) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  // x in lo..hi as one unsigned comparison: x - lo is at most hi - lo.
  auto in_range = [](__m128i x, char lo, char span) {
    __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  __m128i lower = in_range(v, 'a', 'z' - 'a');
  __m128i upper = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
  __m128i kept;
  if (kind == Kind::kScript) {
    kept = in_range(v, 33, 128 - 33);
  } else {
    __m128i dropped = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
    kept = _mm_andnot_si128(dropped, in_range(v, 33, 127 - 33));
  }
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(kept)) & within;
  unsigned low = mask & 255, high = mask >> 8;
  __m128i packed_low = _mm_shuffle_epi8(
      upper, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackOrder.places[low])));
  __m128i packed_high = _mm_shuffle_epi8(
      _mm_srli_si128(upper, 8),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackOrder.places[high])));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed_low);
  std::size_t n = kPackOrder.counts[low];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), packed_high);
  return n + kPackOrder.counts[high];
}

// Packs block after block of the n bytes at in onto out + *count (adding
// the kept ones to *count) while a whole block is left and *count stays at
// least room below limit; returns the number of bytes taken. With
// line_end, a block that holds a line end (LineEndsOf) is packed up to it,
// the line end is taken too, and *line_end is set: the line is complete.
// One call for a run of blocks, so that the blocks are packed where the
// shuffles can be used.
__attribute__((target("ssse3"))) inline std::size_t PackBlocks(const unsigned char* in,
                                                               std::size_t n, unsigned char* out,
                                                               std::size_t* count,
                                                               std::size_t limit, std::size_t room,
                                                               bool* line_end, Kind kind) {
  std::size_t i = 0;
  std::size_t c = *count;
  for (; n - i >= kBlock && limit - c >= room; i += kBlock) {
    unsigned ends = line_end != nullptr ? LineEndsOf(in + i, kind) : 0;
    if (ends != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(ends));
      c += PackKept(in + i, out + c, kind, (1u << at) - 1);
      *line_end = true;
      i += at + 1;
      break;
    }
    c += PackKept(in + i, out + c, kind);
  }
  *count = c;
  return i;
}

#else

inline bool HaveBlockPacking() { return false; }
// Never called: HaveBlockPacking() is false.
inline unsigned LineEnds(const unsigned char*) { return 0; }
inline unsigned LineEndsOf(const unsigned char*, Kind) { return 0; }
inline std::size_t PackKept(const unsigned char*, unsigned char*, Kind, unsigned = 0xFFFF) {
  return 0;
}
inline std::size_t PackBlocks(const unsigned char*, std::size_t, unsigned char*, std::size_t*,
                              std::size_t, std::size_t, bool*, Kind) {
  return 0;
}

#endif

}  // namespace varnox::kept_bytes

#endif  // VARNOX_SCRIPT_KEPT_BYTES_H_
