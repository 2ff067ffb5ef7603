// The one pass that finds the places of the kept byte pairs in a sample.
//
// Each kept pair is put in one of eight classes. Where the processor
// permutes bytes across a vector, two tables of 128 bytes give, for the low
// seven bits of a first and of a second byte, the classes that have a pair
// with such a byte there; a place whose two look-ups share a class may hold
// a kept pair and is looked at alone. With the pairs kept now, 140 of the
// 65536 byte pairs pass, the 26 kept ones among them: about one place in
// 470 of random code is looked at alone. Elsewhere four tables of sixteen
// bytes do the same for the low and the high half of each byte, by vector
// shuffles, 64 or 32 places at a time: 172 pairs pass, one place in 380.
#include "dos/pair_index.h"

#include <bit>
#include <cstring>

#include "dos/sample.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VARNOX_WIDE_PAIR_INDEX 1
#endif

namespace varnox {
namespace {

constexpr int kClasses = 8;

// First bytes that begin a kept pair, and one more row for all others.
constexpr int kSlotRows = [] {
  int rows = 1;
  for (int k = 0; k < PairIndex::kPairs; ++k)
    if (k == 0 || (kIndexedPairs[k] >> 8) != (kIndexedPairs[k - 1] >> 8)) ++rows;
  return rows;
}();

struct Tables {
  // The slot of the pair a, b is slot[row[a]][b]; PairIndex::kPairs, the
  // slot that is never read, for a pair the index does not keep. Row 0
  // holds that slot alone, for the first bytes of no kept pair.
  std::uint8_t row[256] = {};
  std::uint8_t slot[kSlotRows][256] = {};
  // Indexed by a half byte n, repeated four times over so that a vector
  // shuffle of any width reads them without a broadcast: [n + 16 * r].
  std::uint8_t low1[64] = {}, high1[64] = {}, low2[64] = {}, high2[64] = {};
};

// The classes are chosen while building: each pair goes where it adds the
// fewest half-byte combinations, so that few places of random code pass.
constexpr Tables MakeTables() {
  Tables t;
  for (auto& r : t.slot)
    for (std::uint8_t& s : r) s = static_cast<std::uint8_t>(PairIndex::kPairs);
  int rows = 1;
  for (int k = 0; k < PairIndex::kPairs; ++k) {
    const int a = kIndexedPairs[k] >> 8;
    if (t.row[a] == 0) t.row[a] = static_cast<std::uint8_t>(rows++);
    t.slot[t.row[a]][kIndexedPairs[k] & 0xFF] = static_cast<std::uint8_t>(k);
  }
  std::uint16_t low1[kClasses] = {}, high1[kClasses] = {}, low2[kClasses] = {},
                high2[kClasses] = {};
  int members[kClasses] = {};
  auto combinations = [](std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return std::popcount(a) * std::popcount(b) * std::popcount(c) * std::popcount(d);
  };
  for (std::uint16_t pair : kIndexedPairs) {
    const int a = pair >> 8, b = pair & 0xFF;
    int best = 0, best_added = 1 << 20;
    for (int c = 0; c < kClasses; ++c) {
      const int before = combinations(low1[c], high1[c], low2[c], high2[c]);
      const int after =
          combinations(low1[c] | 1 << (a & 15), high1[c] | 1 << (a >> 4), low2[c] | 1 << (b & 15),
                       high2[c] | 1 << (b >> 4));
      const int added = after - before;
      if (added < best_added || (added == best_added && members[c] < members[best])) {
        best = c;
        best_added = added;
      }
    }
    low1[best] |= static_cast<std::uint16_t>(1 << (a & 15));
    high1[best] |= static_cast<std::uint16_t>(1 << (a >> 4));
    low2[best] |= static_cast<std::uint16_t>(1 << (b & 15));
    high2[best] |= static_cast<std::uint16_t>(1 << (b >> 4));
    ++members[best];
  }
  for (int c = 0; c < kClasses; ++c)
    for (int n = 0; n < 64; ++n) {
      const auto bit = static_cast<std::uint8_t>(1 << c);
      if (low1[c] >> (n & 15) & 1) t.low1[n] |= bit;
      if (high1[c] >> (n & 15) & 1) t.high1[n] |= bit;
      if (low2[c] >> (n & 15) & 1) t.low2[n] |= bit;
      if (high2[c] >> (n & 15) & 1) t.high2[n] |= bit;
    }
  return t;
}

constexpr bool Ascending() {
  for (int k = 1; k < PairIndex::kPairs; ++k)
    if (kIndexedPairs[k - 1] >= kIndexedPairs[k]) return false;
  return true;
}
static_assert(Ascending(), "kIndexedPairs must be ascending and without repeats");

constexpr Tables kTables = MakeTables();

// The same eight classes looked up by the low seven bits of each byte,
// where vector byte permutes make a table of 128 entries as cheap as one of
// 16: a class is a set of first and a set of second bytes (by their low
// seven bits), and a place passes when both of its bytes are in one class's
// sets. The pairs whose first bytes share those bits start as one class,
// and while there are more than eight, the two classes whose union lets
// the fewest pairs pass that neither let pass alone are merged.
struct ByteTables {
  std::uint8_t first[128] = {};
  std::uint8_t second[128] = {};
};

constexpr ByteTables MakeByteTables() {
  struct Class {
    bool first[128] = {};
    bool second[128] = {};
    int firsts = 0, seconds = 0;
  };
  Class classes[PairIndex::kPairs] = {};
  int count = 0;
  for (int k = 0; k < PairIndex::kPairs; ++k) {
    const int a = (kIndexedPairs[k] >> 8) & 127, b = kIndexedPairs[k] & 127;
    int at = 0;
    while (at < count && !classes[at].first[a]) ++at;
    if (at == count) {
      classes[count].first[a] = true;
      classes[count].firsts = 1;
      ++count;
    }
    Class& c = classes[at];
    if (!c.second[b]) ++c.seconds;
    c.second[b] = true;
  }
  auto united = [](const Class& x, const Class& y) {
    Class u = x;
    for (int v = 0; v < 128; ++v) {
      if (y.first[v] && !u.first[v]) ++u.firsts;
      if (y.second[v] && !u.second[v]) ++u.seconds;
      u.first[v] = u.first[v] || y.first[v];
      u.second[v] = u.second[v] || y.second[v];
    }
    return u;
  };
  while (count > 8) {
    int best_i = 0, best_j = 1, best_added = 1 << 30;
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        const Class u = united(classes[i], classes[j]);
        const int added = u.firsts * u.seconds - classes[i].firsts * classes[i].seconds -
                          classes[j].firsts * classes[j].seconds;
        if (added < best_added) {
          best_i = i;
          best_j = j;
          best_added = added;
        }
      }
    classes[best_i] = united(classes[best_i], classes[best_j]);
    classes[best_j] = classes[--count];
  }
  ByteTables t;
  for (int c = 0; c < count; ++c)
    for (int v = 0; v < 128; ++v) {
      if (classes[c].first[v]) t.first[v] |= static_cast<std::uint8_t>(1 << c);
      if (classes[c].second[v]) t.second[v] |= static_cast<std::uint8_t>(1 << c);
    }
  return t;
}

constexpr ByteTables kByteTables = MakeByteTables();

// Every kept pair passes the tables: no place of one is missed.
constexpr bool EveryKeptPairPasses() {
  for (std::uint16_t pair : kIndexedPairs)
    if ((kByteTables.first[(pair >> 8) & 127] & kByteTables.second[pair & 127]) == 0) return false;
  return true;
}
static_assert(EveryKeptPairPasses());

// The slot of the pair a, b, or PairIndex::kPairs when it is not kept.
int Slot(std::uint8_t a, std::uint8_t b) { return kTables.slot[kTables.row[a]][b]; }

bool MayHold(const std::uint8_t* p) {
  return (kTables.low1[p[0] & 15] & kTables.high1[p[0] >> 4] & kTables.low2[p[1] & 15] &
          kTables.high2[p[1] >> 4]) != 0;
}

}  // namespace

// Inside the scans' loops, without a branch: most places that pass hold no
// kept pair, and which do is random. Such a place goes to the slot past the
// kept ones, which nothing reads. A pair with more places than the slot
// holds rewrites its last place, no longer read once its count says too
// many.
[[gnu::always_inline]] inline void PairIndex::Candidate(std::int64_t at) {
  const int slot = Slot(buf_[at], buf_[at + 1]);
  const int count = count_[slot];
  hits_[slot][count < kHitCapacity ? count : kHitCapacity - 1] = static_cast<std::uint16_t>(at);
  count_[slot] = static_cast<std::uint8_t>(count + (count <= kHitCapacity ? 1 : 0));
}

namespace {

template <class OnCandidate>
void ScanNarrow(const std::uint8_t* buf, std::int64_t from, std::int64_t last, OnCandidate& on) {
  for (std::int64_t i = from; i <= last; ++i)
    if (MayHold(buf + i)) on(i);
}

#ifdef VARNOX_WIDE_PAIR_INDEX
struct WideTables {
  __m256i low1, high1, low2, high2, nibble;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Table(const std::uint8_t (&t)[64]) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
}

// Bit i set where places p + i may hold a kept pair.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t MayHold32(const std::uint8_t* p,
                                                                            const WideTables& t) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i classes = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(t.low1, _mm256_and_si256(first, t.nibble)),
          _mm256_shuffle_epi8(t.high1, _mm256_and_si256(_mm256_srli_epi16(first, 4), t.nibble))),
      _mm256_and_si256(
          _mm256_shuffle_epi8(t.low2, _mm256_and_si256(second, t.nibble)),
          _mm256_shuffle_epi8(t.high2, _mm256_and_si256(_mm256_srli_epi16(second, 4), t.nibble))));
  const __m256i none = _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

template <class OnCandidate>
[[gnu::target("avx2")]] void ScanWide(const std::uint8_t* buf, std::int64_t last, OnCandidate& on) {
  const WideTables t{Table(kTables.low1), Table(kTables.high1), Table(kTables.low2),
                     Table(kTables.high2), _mm256_set1_epi8(0x0F)};
  std::int64_t i = 0;
  for (; i + 31 <= last; i += 32)
    for (std::uint32_t m = MayHold32(buf + i, t); m != 0; m &= m - 1) on(i + std::countr_zero(m));
  if (i > last) return;
  if (last < 31) return ScanNarrow(buf, i, last, on);
  // The last places in one overlapping step; those before i are done.
  const std::int64_t from = last - 31;
  std::uint32_t m = MayHold32(buf + from, t) & (~0u << (i - from));
  for (; m != 0; m &= m - 1) on(from + std::countr_zero(m));
}

// The same 64 places a step where the processor shuffles 512-bit vectors.
struct WidestTables {
  __m512i low1, high1, low2, high2, nibble;
};

[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512i Table64(
    const std::uint8_t (&t)[64]) {
  return _mm512_loadu_si512(t);
}

[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline std::uint64_t MayHold64(
    const std::uint8_t* p, const WidestTables& t) {
  const __m512i first = _mm512_loadu_si512(p);
  const __m512i second = _mm512_loadu_si512(p + 1);
  const __m512i classes = _mm512_and_si512(
      _mm512_and_si512(
          _mm512_shuffle_epi8(t.low1, _mm512_and_si512(first, t.nibble)),
          _mm512_shuffle_epi8(t.high1, _mm512_and_si512(_mm512_srli_epi16(first, 4), t.nibble))),
      _mm512_and_si512(
          _mm512_shuffle_epi8(t.low2, _mm512_and_si512(second, t.nibble)),
          _mm512_shuffle_epi8(t.high2, _mm512_and_si512(_mm512_srli_epi16(second, 4), t.nibble))));
  return _mm512_test_epi8_mask(classes, classes);
}

template <class OnCandidate>
[[gnu::target("avx512f,avx512bw")]] void ScanWidest(const std::uint8_t* buf, std::int64_t last,
                                                     OnCandidate& on) {
  if (last < 63) return ScanWide(buf, last, on);
  const WidestTables t{Table64(kTables.low1), Table64(kTables.high1), Table64(kTables.low2),
                       Table64(kTables.high2), _mm512_set1_epi8(0x0F)};
  std::int64_t i = 0;
  for (; i + 63 <= last; i += 64)
    for (std::uint64_t m = MayHold64(buf + i, t); m != 0; m &= m - 1) on(i + std::countr_zero(m));
  if (i > last) return;
  // The last places in one overlapping step; those before i are done.
  const std::int64_t from = last - 63;
  std::uint64_t m = MayHold64(buf + from, t) & (~std::uint64_t{0} << (i - from));
  for (; m != 0; m &= m - 1) on(from + std::countr_zero(m));
}

// 64 places a step by look-ups of the low seven bits (kByteTables), where
// the processor permutes bytes across 512-bit vectors.
struct ByteVectorTables {
  __m512i first[2], second[2];
};

#define VARNOX_PAIR_INDEX_PERMUTE gnu::target("avx512f,avx512bw,avx512vbmi")

[[VARNOX_PAIR_INDEX_PERMUTE, gnu::always_inline]] inline std::uint64_t MayHoldBytes64(
    const std::uint8_t* p, const ByteVectorTables& t) {
  const __m512i first = _mm512_permutex2var_epi8(t.first[0], _mm512_loadu_si512(p), t.first[1]);
  const __m512i second =
      _mm512_permutex2var_epi8(t.second[0], _mm512_loadu_si512(p + 1), t.second[1]);
  return _mm512_test_epi8_mask(first, second);
}

template <class OnCandidate>
[[VARNOX_PAIR_INDEX_PERMUTE]] void ScanPermuted(const std::uint8_t* buf, std::int64_t last,
                                                 OnCandidate& on) {
  if (last < 63) return ScanWide(buf, last, on);
  ByteVectorTables t;
  for (int k = 0; k < 2; ++k) {
    t.first[k] = _mm512_loadu_si512(kByteTables.first + 64 * k);
    t.second[k] = _mm512_loadu_si512(kByteTables.second + 64 * k);
  }
  std::int64_t i = 0;
  for (; i + 63 <= last; i += 64)
    for (std::uint64_t m = MayHoldBytes64(buf + i, t); m != 0; m &= m - 1)
      on(i + std::countr_zero(m));
  if (i > last) return;
  // The last places in one overlapping step; those before i are done.
  const std::int64_t from = last - 63;
  std::uint64_t m = MayHoldBytes64(buf + from, t) & (~std::uint64_t{0} << (i - from));
  for (; m != 0; m &= m - 1) on(from + std::countr_zero(m));
}

#undef VARNOX_PAIR_INDEX_PERMUTE
#endif

}  // namespace

PairIndex::PairIndex(const std::uint8_t* buf, std::int64_t last) : PairIndex(buf, last, 128) {}

PairIndex PairIndex::OfWidth(int width, const std::uint8_t* buf, std::int64_t last) {
  return PairIndex(buf, last, width);
}

PairIndex::PairIndex(const std::uint8_t* buf, std::int64_t last, int width) : buf_(buf) {
  if (last > kSampleSize - 2) last = kSampleSize - 2;
  last_ = last < 0 ? -1 : last;
  auto on = [this](std::int64_t at) { Candidate(at); };
#ifdef VARNOX_WIDE_PAIR_INDEX
  if (width >= 128 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
    ScanPermuted(buf_, last_, on);
  } else if (width >= 64 && __builtin_cpu_supports("avx512bw")) {
    ScanWidest(buf_, last_, on);
  } else if (width >= 32 && __builtin_cpu_supports("avx2")) {
    ScanWide(buf_, last_, on);
  } else {
    ScanNarrow(buf_, 0, last_, on);
  }
#else
  (void)width;
  ScanNarrow(buf_, 0, last_, on);
#endif
}

bool PairIndex::Places(const std::uint8_t* buf, std::uint8_t a, std::uint8_t b, std::int64_t lo,
                       std::int64_t hi, std::span<const std::uint16_t>* places) const {
  if (!valid_ || buf != buf_ || hi > last_) return false;
  const int slot = Slot(a, b);
  if (slot == kPairs || count_[slot] > kHitCapacity) return false;
  const std::uint16_t* begin = hits_[slot];
  const std::uint16_t* end = begin + count_[slot];
  while (begin != end && *begin < lo) ++begin;
  const std::uint16_t* stop = begin;
  while (stop != end && *stop <= hi) ++stop;
  *places = std::span<const std::uint16_t>(begin, stop);
  return true;
}

bool PairIndex::MayHoldAnyStart(const std::uint8_t* buf, std::span<const PairStart> starts,
                                std::int64_t hi) const {
  if (!valid_ || buf != buf_ || hi > last_) return true;
  for (const PairStart& start : starts) {
    const int count = count_[start.slot];
    if (count > kHitCapacity) return true;
    for (int k = 0; k < count && hits_[start.slot][k] <= hi; ++k) {
      // A place at the buffer's last offset has no byte after it inside.
      const std::uint8_t after = SampleByteOf(buf_, hits_[start.slot][k] + 2);
      if (after >= start.low && after <= start.high) return true;
    }
  }
  return false;
}

}  // namespace varnox

namespace varnox {

void SamplePtr::Write(std::int64_t k, std::uint8_t value) const {
  const std::int64_t at = offset_ + k;
  if (at < 0 || at >= kSampleSize) return;
  base_[at] = value;
  if (index_ != nullptr) index_->Invalidate();
}

}  // namespace varnox
