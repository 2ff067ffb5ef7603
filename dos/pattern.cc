// The hashes and the byte search from which the detectors build their keys.
#include "dos/pattern.h"

#include <bit>
#include <cstring>
#include <span>

#include "dos/pair_index.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace varnox {
namespace pattern_internal {
void NotAHexPattern() {}
}  // namespace pattern_internal

namespace {

std::uint16_t ShiftSum(SamplePtr p, int run, unsigned factor) {
  std::uint16_t h = 0;
  for (int i = 0; i < run; ++i) h = static_cast<std::uint16_t>(h * factor + p[i]);
  return h;
}

// The pair scan works on vectors of W bytes, 16 in the registers every
// target has; processors with 256-bit vectors get the wider scan below
// (chosen when called).
template <int W>
struct Lanes;
template <>
struct Lanes<16> {
  using Type = std::uint8_t __attribute__((vector_size(16)));
};

template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Type Load(const std::uint8_t* p) {
  typename Lanes<W>::Type v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Type Splat(std::uint8_t b) {
  typename Lanes<W>::Type v;
  for (int i = 0; i < W; ++i) v[i] = b;
  return v;
}

// Lanes where p[i] == a and p[i + 1] == b hold FF, the others 00.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Type PairLanes(const std::uint8_t* p,
                                                                typename Lanes<W>::Type a,
                                                                typename Lanes<W>::Type b) {
  using V = typename Lanes<W>::Type;
  return reinterpret_cast<V>((Load<W>(p) == a) & (Load<W>(p + 1) == b));
}

// The index of the first FF lane, or -1 when all lanes are 00.
template <int W>
[[gnu::always_inline]] inline int FirstLane(typename Lanes<W>::Type lanes) {
  std::uint64_t part[W / 8];
  std::memcpy(part, &lanes, sizeof part);
  for (int h = 0; h < W / 8; ++h) {
    if (part[h] == 0) continue;
    int bit = std::endian::native == std::endian::little ? std::countr_zero(part[h])
                                                         : std::countl_zero(part[h]);
    return h * 8 + bit / 8;
  }
  return -1;
}

template <int W>
[[gnu::always_inline]] inline bool AnyLane(typename Lanes<W>::Type lanes) {
  std::uint64_t part[W / 8];
  std::memcpy(part, &lanes, sizeof part);
  std::uint64_t any = 0;
  for (int h = 0; h < W / 8; ++h) any |= part[h];
  return any != 0;
}

// The first offset i from lo to hi of buf with buf[i] == a and buf[i + 1] ==
// b, or -1; buf[hi + 1] must exist. Looking for two bytes instead of one lets
// random code go by 4 * W bytes a step: a given byte pair starts only once in
// about 65536 places, a single marker byte once in 256.
template <int W>
[[gnu::always_inline]] inline std::int64_t FindPairIn(const std::uint8_t* buf, std::int64_t lo,
                                                      std::int64_t hi, std::uint8_t a,
                                                      std::uint8_t b) {
  using V = typename Lanes<W>::Type;
  const V va = Splat<W>(a), vb = Splat<W>(b);
  std::int64_t i = lo;
  for (; i + 4 * W - 1 <= hi; i += 4 * W) {
    V l0 = PairLanes<W>(buf + i, va, vb), l1 = PairLanes<W>(buf + i + W, va, vb);
    V l2 = PairLanes<W>(buf + i + 2 * W, va, vb), l3 = PairLanes<W>(buf + i + 3 * W, va, vb);
    if (!AnyLane<W>(l0 | l1 | l2 | l3)) continue;
    const V lanes[4] = {l0, l1, l2, l3};
    for (int k = 0; k < 4; ++k)
      if (int at = FirstLane<W>(lanes[k]); at >= 0) return i + W * k + at;
  }
  for (; i + W - 1 <= hi; i += W)
    if (int at = FirstLane<W>(PairLanes<W>(buf + i, va, vb)); at >= 0) return i + at;
  // The last W candidates in one step, when the range holds that many: the
  // ones already passed hold no pair, so the first lane found is the answer.
  if (i <= hi && hi - lo + 1 >= W) {
    const std::int64_t from = hi - W + 1;
    int at = FirstLane<W>(PairLanes<W>(buf + from, va, vb));
    return at >= 0 ? from + at : -1;
  }
  for (; i <= hi; ++i)
    if (buf[i] == a && buf[i + 1] == b) return i;
  return -1;
}

std::int64_t FindPairNarrow(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                            std::uint8_t a, std::uint8_t b) {
  return FindPairIn<16>(buf, lo, hi, a, b);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VARNOX_WIDE_PAIR_SCAN 1
// The same scan 32 bytes a lane set, for processors with 256-bit vectors.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PairLanes32(const std::uint8_t* p,
                                                                        __m256i a, __m256i b) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(first, a), _mm256_cmpeq_epi8(second, b));
}

[[gnu::target("avx2"), gnu::always_inline]] inline int FirstLane32(__m256i lanes) {
  const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
  return mask == 0 ? -1 : std::countr_zero(mask);
}

[[gnu::target("avx2")]] std::int64_t FindPairWide(const std::uint8_t* buf, std::int64_t lo,
                                                  std::int64_t hi, std::uint8_t a,
                                                  std::uint8_t b) {
  if (hi - lo + 1 < 32) return FindPairNarrow(buf, lo, hi, a, b);
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
  const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
  std::int64_t i = lo;
  for (; i + 127 <= hi; i += 128) {
    const __m256i l0 = PairLanes32(buf + i, va, vb), l1 = PairLanes32(buf + i + 32, va, vb);
    const __m256i l2 = PairLanes32(buf + i + 64, va, vb), l3 = PairLanes32(buf + i + 96, va, vb);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(l0, l1), _mm256_or_si256(l2, l3));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i lanes[4] = {l0, l1, l2, l3};
    for (int k = 0; k < 4; ++k)
      if (int at = FirstLane32(lanes[k]); at >= 0) return i + 32 * k + at;
  }
  for (; i + 31 <= hi; i += 32)
    if (int at = FirstLane32(PairLanes32(buf + i, va, vb)); at >= 0) return i + at;
  if (i > hi) return -1;
  // The last 32 candidates in one step; the ones already passed hold no pair.
  const std::int64_t from = hi - 31;
  const int at = FirstLane32(PairLanes32(buf + from, va, vb));
  return at >= 0 ? from + at : -1;
}

// And 64 bytes a lane set where the processor compares bytes into masks: the
// second compare only sets lanes the first one did.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline std::uint64_t PairMask64(
    const std::uint8_t* p, __m512i a, __m512i b) {
  const __mmask64 first = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), a);
  return _mm512_mask_cmpeq_epi8_mask(first, _mm512_loadu_si512(p + 1), b);
}

[[gnu::target("avx512f,avx512bw")]] std::int64_t FindPairWidest(const std::uint8_t* buf,
                                                                std::int64_t lo, std::int64_t hi,
                                                                std::uint8_t a, std::uint8_t b) {
  if (hi - lo + 1 < 64) return FindPairWide(buf, lo, hi, a, b);
  const __m512i va = _mm512_set1_epi8(static_cast<char>(a));
  const __m512i vb = _mm512_set1_epi8(static_cast<char>(b));
  std::int64_t i = lo;
  for (; i + 255 <= hi; i += 256) {
    const std::uint64_t m0 = PairMask64(buf + i, va, vb), m1 = PairMask64(buf + i + 64, va, vb);
    const std::uint64_t m2 = PairMask64(buf + i + 128, va, vb);
    const std::uint64_t m3 = PairMask64(buf + i + 192, va, vb);
    if ((m0 | m1 | m2 | m3) == 0) continue;
    const std::uint64_t masks[4] = {m0, m1, m2, m3};
    for (int k = 0; k < 4; ++k)
      if (masks[k] != 0) return i + 64 * k + std::countr_zero(masks[k]);
  }
  for (; i + 63 <= hi; i += 64)
    if (std::uint64_t m = PairMask64(buf + i, va, vb); m != 0) return i + std::countr_zero(m);
  if (i > hi) return -1;
  // The last 64 candidates in one step; the ones already passed hold no pair.
  const std::int64_t from = hi - 63;
  const std::uint64_t m = PairMask64(buf + from, va, vb);
  return m != 0 ? from + std::countr_zero(m) : -1;
}
#endif

// The widest scan the processor can run: 64, 32 or 16 bytes a lane set.
int PairScanWidth() {
#ifdef VARNOX_WIDE_PAIR_SCAN
  if (__builtin_cpu_supports("avx512bw")) return 64;
  if (__builtin_cpu_supports("avx2")) return 32;
#endif
  return 16;
}

std::int64_t FindPairOfWidth(int width, const std::uint8_t* buf, std::int64_t lo,
                             std::int64_t hi, std::uint8_t a, std::uint8_t b) {
#ifdef VARNOX_WIDE_PAIR_SCAN
  if (width >= 64) return FindPairWidest(buf, lo, hi, a, b);
  if (width >= 32) return FindPairWide(buf, lo, hi, a, b);
#endif
  return FindPairNarrow(buf, lo, hi, a, b);
}

std::int64_t FindPair(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi, std::uint8_t a,
                      std::uint8_t b) {
  return FindPairOfWidth(PairScanWidth(), buf, lo, hi, a, b);
}

// The search over n decoded bytes, from candidate m on (m lies in the
// region, and no earlier candidate matched). n >= 1 means a match needs the
// marker equal to bytes[0]; n == 0 stops at the first marker.
bool SearchFrom(SamplePtr region, std::int64_t m, std::int64_t last, const std::uint8_t* bytes,
                int n, std::uint8_t marker, std::uint16_t* position) {
  const std::int64_t base = region.offset();
  const std::uint8_t* buf = region.base();
  // Every compared byte must lie inside the sample: later candidates only
  // reach further, so the last one that fits ends the search.
  if (base + last + n > kSampleSize) last = kSampleSize - n - base;
  if (n >= 2 && bytes[0] == marker) {
    // The sample's pair index, when it has one and can tell, holds every
    // place of the first two bytes: only those are compared.
    std::span<const std::uint16_t> places;
    if (m <= last && region.index() != nullptr &&
        region.index()->Places(buf, bytes[0], bytes[1], base + m, base + last, &places)) {
      for (const std::int64_t hit : places) {
        if (std::memcmp(buf + hit + 2, bytes + 2, static_cast<std::size_t>(n - 2)) == 0) {
          *position = static_cast<std::uint16_t>(hit - base + 1 + n);
          return true;
        }
      }
      return false;
    }
    for (; m <= last; ++m) {
      std::int64_t hit = FindPair(buf, base + m, base + last, bytes[0], bytes[1]);
      if (hit < 0) return false;
      m = hit - base;
      if (std::memcmp(buf + hit + 2, bytes + 2, static_cast<std::size_t>(n - 2)) == 0) {
        *position = static_cast<std::uint16_t>(m + 1 + n);
        return true;
      }
    }
    return false;
  }
  for (; m <= last; ++m) {
    std::int64_t hit = region.FindByte(base + m, base + last, marker);
    if (hit < 0) return false;
    m = hit - base;
    int i = 0;
    while (i < n && buf[base + m + i] == bytes[i]) ++i;
    if (i == n) {
      *position = static_cast<std::uint16_t>(n >= 1 ? m + 1 + n : m + 2);
      return true;
    }
  }
  return false;
}

// The region's candidates run from first to last (region offsets); first >
// last when there are none.
void Candidates(SamplePtr region, std::uint16_t length, std::int64_t* first, std::int64_t* last) {
  const std::int64_t base = region.offset();
  // A marker in the last byte of the length is never a candidate, and no
  // candidate may lie outside the sample.
  *last = static_cast<std::int64_t>(length) - 2;
  if (base + *last > kSampleSize - 1) *last = kSampleSize - 1 - base;
  *first = base < 0 ? -base : 0;
}

}  // namespace

namespace {

// The byte-after-any-of scan: four vectors of 16 a step, then the rest one
// by one.
std::int64_t FindAfterAnyOfNarrow(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                                  const std::uint8_t (&firsts)[3], std::uint8_t second) {
  using V = Lanes<16>::Type;
  const V f0 = Splat<16>(firsts[0]), f1 = Splat<16>(firsts[1]), f2 = Splat<16>(firsts[2]);
  const V s = Splat<16>(second);
  auto lanes = [&](const std::uint8_t* p) {
    const V first = Load<16>(p);
    return reinterpret_cast<V>(((first == f0) | (first == f1) | (first == f2)) &
                               (Load<16>(p + 1) == s));
  };
  std::int64_t i = lo;
  for (; i + 63 <= hi; i += 64) {
    const V l0 = lanes(buf + i), l1 = lanes(buf + i + 16);
    const V l2 = lanes(buf + i + 32), l3 = lanes(buf + i + 48);
    if (!AnyLane<16>(l0 | l1 | l2 | l3)) continue;
    const V all[4] = {l0, l1, l2, l3};
    for (int k = 0; k < 4; ++k)
      if (int at = FirstLane<16>(all[k]); at >= 0) return i + 16 * k + at;
  }
  for (; i + 15 <= hi; i += 16)
    if (int at = FirstLane<16>(lanes(buf + i)); at >= 0) return i + at;
  for (; i <= hi; ++i)
    if ((buf[i] == firsts[0] || buf[i] == firsts[1] || buf[i] == firsts[2]) && buf[i + 1] == second)
      return i;
  return -1;
}

#ifdef VARNOX_WIDE_PAIR_SCAN
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i AfterAnyOf32(const std::uint8_t* p,
                                                                         __m256i f0, __m256i f1,
                                                                         __m256i f2, __m256i s) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i any = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(first, f0), _mm256_cmpeq_epi8(first, f1)),
      _mm256_cmpeq_epi8(first, f2));
  return _mm256_and_si256(any, _mm256_cmpeq_epi8(next, s));
}

[[gnu::target("avx2")]] std::int64_t FindAfterAnyOfWide(const std::uint8_t* buf, std::int64_t lo,
                                                        std::int64_t hi,
                                                        const std::uint8_t (&firsts)[3],
                                                        std::uint8_t second) {
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(firsts[0]));
  const __m256i f1 = _mm256_set1_epi8(static_cast<char>(firsts[1]));
  const __m256i f2 = _mm256_set1_epi8(static_cast<char>(firsts[2]));
  const __m256i s = _mm256_set1_epi8(static_cast<char>(second));
  std::int64_t i = lo;
  for (; i + 63 <= hi; i += 64) {
    const __m256i l0 = AfterAnyOf32(buf + i, f0, f1, f2, s);
    const __m256i l1 = AfterAnyOf32(buf + i + 32, f0, f1, f2, s);
    const __m256i any = _mm256_or_si256(l0, l1);
    if (_mm256_testz_si256(any, any)) continue;
    if (int at = FirstLane32(l0); at >= 0) return i + at;
    return i + 32 + FirstLane32(l1);
  }
  return FindAfterAnyOfNarrow(buf, i, hi, firsts, second);
}
#endif

}  // namespace

std::int64_t FindAfterAnyOf(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                            const std::uint8_t (&firsts)[3], std::uint8_t second) {
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 2) hi = kSampleSize - 2;
#ifdef VARNOX_WIDE_PAIR_SCAN
  if (__builtin_cpu_supports("avx2")) return FindAfterAnyOfWide(buf, lo, hi, firsts, second);
#endif
  return FindAfterAnyOfNarrow(buf, lo, hi, firsts, second);
}

std::int64_t FindAfterAnyOf(SamplePtr sample, std::int64_t lo, std::int64_t hi,
                            const std::uint8_t (&firsts)[3], std::uint8_t second) {
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 2) hi = kSampleSize - 2;
  if (const PairIndex* index = sample.index(); index != nullptr && lo <= hi) {
    // The earliest place of the three pairs, when the index knows them all.
    std::int64_t first = -1;
    bool known = true;
    for (int k = 0; k < 3 && known; ++k) {
      std::span<const std::uint16_t> places;
      known = index->Places(sample.base(), firsts[k], second, lo, hi, &places);
      if (known && !places.empty() && (first < 0 || places[0] < first)) first = places[0];
    }
    if (known) return first;
  }
  return FindAfterAnyOf(sample.base(), lo, hi, firsts, second);
}

namespace pattern_internal {
std::int64_t FindAfterAnyOfNarrowScan(const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                                      const std::uint8_t (&firsts)[3], std::uint8_t second) {
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 2) hi = kSampleSize - 2;
  return FindAfterAnyOfNarrow(buf, lo, hi, firsts, second);
}
std::int64_t FindPairScan(int width, const std::uint8_t* buf, std::int64_t lo, std::int64_t hi,
                          std::uint8_t a, std::uint8_t b) {
  if (width > PairScanWidth()) width = PairScanWidth();
  return FindPairOfWidth(width, buf, lo, hi, a, b);
}
}  // namespace pattern_internal

std::uint16_t ShiftSum4(SamplePtr p) { return ShiftSum(p, 4, 16); }
std::uint16_t ShiftSum8(SamplePtr p) { return ShiftSum(p, 8, 4); }
std::uint16_t ShiftSum16(SamplePtr p) { return ShiftSum(p, 16, 2); }

bool FindHexBytes(SamplePtr region, const HexBytes& pattern, std::uint16_t length,
                  std::uint16_t* position) {
  *position = 0;
  std::int64_t first, last;
  Candidates(region, length, &first, &last);
  return SearchFrom(region, first, last, pattern.data(), pattern.size(), pattern.marker(),
                    position);
}

PairHits::PairHits(SamplePtr region, std::uint16_t length, std::uint8_t first,
                   std::uint8_t second)
    : buf_(region.base()), first_(first), second_(second) {
  std::int64_t from, last;
  Candidates(region, length, &from, &last);
  // The widest range any two-byte pattern's search could use: its second
  // byte must still lie inside the sample.
  const std::int64_t base = region.offset();
  if (base + last + 2 > kSampleSize) last = kSampleSize - 2 - base;
  lo_ = base + from;
  hi_ = base + last;
  std::span<const std::uint16_t> places;
  if (lo_ <= hi_ && region.index() != nullptr &&
      region.index()->Places(buf_, first_, second_, lo_, hi_, &places)) {
    overflow_ = places.size() > static_cast<std::size_t>(kCapacity);
    for (std::size_t k = 0; k < places.size() && !overflow_; ++k) hits_[count_++] = places[k];
    return;
  }
  for (std::int64_t at = lo_; at <= hi_; ++at) {
    at = FindPair(buf_, at, hi_, first_, second_);
    if (at < 0) break;
    if (count_ == kCapacity) {
      overflow_ = true;
      break;
    }
    hits_[count_++] = at;
  }
}

bool PairHits::Find(SamplePtr region, const HexBytes& pattern, std::uint16_t length,
                    std::uint16_t* position) const {
  const int n = pattern.size();
  if (overflow_ || n < 2 || region.base() != buf_ || pattern.data()[0] != first_ ||
      pattern.data()[1] != second_)
    return FindHexBytes(region, pattern, length, position);
  *position = 0;
  std::int64_t first, last;
  Candidates(region, length, &first, &last);
  const std::int64_t base = region.offset();
  // The same clipping as SearchFrom: every compared byte inside the sample.
  if (base + last + n > kSampleSize) last = kSampleSize - n - base;
  if (first > last) return false;
  if (base + first < lo_ || base + last > hi_) return FindHexBytes(region, pattern, length, position);
  for (int k = 0; k < count_; ++k) {
    const std::int64_t at = hits_[k];
    if (at < base + first) continue;
    if (at > base + last) break;
    if (std::memcmp(buf_ + at + 2, pattern.data() + 2, static_cast<std::size_t>(n - 2)) == 0) {
      *position = static_cast<std::uint16_t>(at - base + 1 + n);
      return true;
    }
  }
  return false;
}

}  // namespace varnox
