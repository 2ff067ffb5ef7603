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
__attribute__((target("ssse3"))) inline std::size_t PackBlocks16(const unsigned char* in,
                                                                 std::size_t n, unsigned char* out,
                                                                 std::size_t* count,
                                                                 std::size_t limit,
                                                                 std::size_t room, bool* line_end,
                                                                 Kind kind) {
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

// Four blocks at once where the processor compresses bytes in a vector.
inline constexpr std::size_t kWideBlock = 4 * kBlock;

inline bool HaveWidePacking() {
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}

#define VARNOX_KEPT_BYTES_WIDE \
  __attribute__((target("ssse3,avx512f,avx512bw,avx512vbmi2,popcnt,bmi2")))

// What the readers keep of 64 bytes at once, for the packing below and the
// skims (script_skim.h). Bytes in lo ... lo + span: v - lo is at most span.
VARNOX_KEPT_BYTES_WIDE inline std::uint64_t InRange64(__m512i v, char lo, char span) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(lo)), _mm512_set1_epi8(span));
}
VARNOX_KEPT_BYTES_WIDE inline std::uint64_t Is64(__m512i v, char b) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(b));
}
// Flags of the bytes a line of kind keeps.
VARNOX_KEPT_BYTES_WIDE inline std::uint64_t KeptFlags64(__m512i v, Kind kind) {
  if (kind == Kind::kScript) return InRange64(v, 33, 128 - 33);
  return InRange64(v, 33, 127 - 33) &
         ~(Is64(v, '+') | Is64(v, '.') | Is64(v, '{') | Is64(v, '}') | Is64(v, ':'));
}
// Flags of the bytes that end a line of kind (as LineEndsOf).
VARNOX_KEPT_BYTES_WIDE inline std::uint64_t LineEndFlags64(__m512i v, Kind kind) {
  if (kind == Kind::kScript) return Is64(v, '\r') | Is64(v, '\n');
  return Is64(v, '\n');
}
// The bytes, "a" to "z" upper-cased.
VARNOX_KEPT_BYTES_WIDE inline __m512i Upper64(__m512i v) {
  return _mm512_mask_sub_epi8(v, InRange64(v, 'a', 'z' - 'a'), v, _mm512_set1_epi8(0x20));
}

// What PackBlocks16 does, kWideBlock bytes a step while a step cannot
// overfill the line: the room that four blocks need before the first of
// them is room + 3 * kBlock, so each of the four would have been packed
// by PackBlocks16 too, and the vector of kept bytes stored whole stays
// inside out (which holds limit + kBlock bytes when room is kBlock or
// more). The bytes left go through PackBlocks16.
VARNOX_KEPT_BYTES_WIDE inline std::size_t PackWideBlocks(const unsigned char* in, std::size_t n,
                                                         unsigned char* out, std::size_t* count,
                                                         std::size_t limit, std::size_t room,
                                                         bool* line_end, Kind kind) {
  std::size_t i = 0;
  std::size_t c = *count;
  const std::size_t wide_room = room + 3 * kBlock;
  for (; n - i >= kWideBlock && limit - c >= wide_room; i += kWideBlock) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __m512i upper = Upper64(v);
    __mmask64 kept = KeptFlags64(v, kind);
    const std::uint64_t ends = line_end != nullptr ? LineEndFlags64(v, kind) : 0;
    if (ends != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(ends));
      kept = _bzhi_u64(kept, at);
      _mm512_storeu_si512(out + c, _mm512_maskz_compress_epi8(kept, upper));
      c += static_cast<std::size_t>(__builtin_popcountll(kept));
      *line_end = true;
      *count = c;
      return i + at + 1;
    }
    _mm512_storeu_si512(out + c, _mm512_maskz_compress_epi8(kept, upper));
    c += static_cast<std::size_t>(__builtin_popcountll(kept));
  }
  *count = c;
  return i + PackBlocks16(in + i, n - i, out, count, limit, room, line_end, kind);
}

#undef VARNOX_KEPT_BYTES_WIDE

// PackBlocks16, four blocks a step where the processor can (PackWideBlocks).
inline std::size_t PackBlocks(const unsigned char* in, std::size_t n, unsigned char* out,
                              std::size_t* count, std::size_t limit, std::size_t room,
                              bool* line_end, Kind kind) {
  if (HaveWidePacking()) return PackWideBlocks(in, n, out, count, limit, room, line_end, kind);
  return PackBlocks16(in, n, out, count, limit, room, line_end, kind);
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
inline std::size_t PackBlocks16(const unsigned char*, std::size_t, unsigned char*, std::size_t*,
                                std::size_t, std::size_t, bool*, Kind) {
  return 0;
}
inline bool HaveWidePacking() { return false; }

#endif

}  // namespace varnox::kept_bytes

#endif  // VARNOX_SCRIPT_KEPT_BYTES_H_
