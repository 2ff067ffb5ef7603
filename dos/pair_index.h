// The places, in one sample, of every byte pair that a detector's search
// starts with, found in one pass, so that each search reads its candidates
// instead of scanning the sample again.
#ifndef VARNOX_DOS_PAIR_INDEX_H_
#define VARNOX_DOS_PAIR_INDEX_H_

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>

#include "dos/sample.h"

namespace varnox {

// The pairs the index keeps, ascending as (first << 8 | second): the first
// two bytes of every search that scans a long window of the sample, of the
// overwriter's short searches that every sample meets, and the 07 13 of the
// Natas detector's CriCri code. A search for any other pair scans as before.
inline constexpr std::uint16_t kIndexedPairs[] = {
    0x0713, 0x292E, 0x2A2E, 0x3D00, 0x3F2E, 0x803E, 0x80FC, 0x832E, 0xA113, 0xA313,
    0xB106, 0xB41A, 0xB44D, 0xB44E, 0xB800, 0xB801, 0xB802, 0xB820, 0xB901,
    0xC606, 0xC706, 0xCD21, 0xCD27, 0xE800, 0xF3A4, 0xFF0E,
};

namespace pair_index_internal {
// Reached only while building a mask with a pair the index does not keep;
// being no constant expression, it turns such a mask into a build error.
void NotAKeptPair();
}  // namespace pair_index_internal

// The kept pairs given, one bit each, for PairIndex::MayHoldAny.
consteval std::uint32_t PairMask(std::initializer_list<std::uint16_t> pairs) {
  std::uint32_t mask = 0;
  for (std::uint16_t pair : pairs) {
    int slot = -1;
    for (int k = 0; k < static_cast<int>(std::size(kIndexedPairs)); ++k)
      if (kIndexedPairs[k] == pair) slot = k;
    if (slot < 0) pair_index_internal::NotAKeptPair();
    mask |= std::uint32_t{1} << slot;
  }
  return mask;
}

class PairIndex {
 public:
  // More places of one pair than this and that pair's searches scan.
  static constexpr int kHitCapacity = 16;
  static constexpr int kPairs = static_cast<int>(std::size(kIndexedPairs));
  static_assert(kPairs <= 32, "a PairMask holds one bit per kept pair");

  // Indexes the places 0 ... last (buffer offsets of a pair's first byte,
  // clipped to the places where both bytes lie inside the sample) of buf, a
  // sample buffer. The buffer must not change while the index is used,
  // unless through SamplePtr::Write, which invalidates it.
  PairIndex(const std::uint8_t* buf, std::int64_t last);
  // The same index made by the scan of a given width, for the tests: 64 or
  // 32 places a step (a width the processor lacks runs as the widest it
  // has), or 1, a place at a time as processors without such vectors do.
  static PairIndex OfWidth(int width, const std::uint8_t* buf, std::int64_t last);

  // The places of the pair a, b from lo to hi (buffer offsets, ascending);
  // false when the index cannot tell: a pair it does not keep, more places
  // than it holds, part of lo ... hi outside the indexed places, or a
  // sample rewritten since. The caller then scans.
  bool Places(const std::uint8_t* buf, std::uint8_t a, std::uint8_t b, std::int64_t lo,
              std::int64_t hi, std::span<const std::uint16_t>* places) const;

  // Whether one of the pairs of mask (a PairMask) may have a place from 0 to
  // hi (buffer offsets) of buf: false only when the index knows that none
  // has, so that every search for them there finds nothing; true when it
  // cannot tell, as Places.
  bool MayHoldAny(const std::uint8_t* buf, std::uint32_t mask, std::int64_t hi) const {
    return !valid_ || buf != buf_ || hi > last_ || (present_ & mask) != 0;
  }

  // A byte of the sample was rewritten: from now on every search scans.
  void Invalidate() { valid_ = false; }

 private:
  PairIndex(const std::uint8_t* buf, std::int64_t last, int width);
  // A place whose bytes may form a kept pair: kept when they do.
  void Candidate(std::int64_t at);

  const std::uint8_t* buf_;
  std::int64_t last_;  // places 0 ... last_ are indexed; -1 for none
  bool valid_ = true;
  std::uint32_t present_ = 0;        // the slots with at least one place
  std::uint8_t count_[kPairs] = {};  // kHitCapacity + 1: too many
  std::uint16_t hits_[kPairs][kHitCapacity];
};

// The places of a, b from lo to hi (buffer offsets) from the pair index the
// position carries; false when it carries none or that cannot tell.
inline bool IndexedPlaces(SamplePtr sample, std::uint8_t a, std::uint8_t b, std::int64_t lo,
                          std::int64_t hi, std::span<const std::uint16_t>* places) {
  return sample.index() != nullptr && sample.index()->Places(sample.base(), a, b, lo, hi, places);
}

// Whether the sample may hold one of the pairs of mask at a buffer offset
// from 0 to hi: false only when the pair index the position carries knows
// that it does not; true without an index.
inline bool MayHoldAnyPair(SamplePtr sample, std::uint32_t mask, std::int64_t hi) {
  return sample.index() == nullptr || sample.index()->MayHoldAny(sample.base(), mask, hi);
}

}  // namespace varnox

#endif  // VARNOX_DOS_PAIR_INDEX_H_
