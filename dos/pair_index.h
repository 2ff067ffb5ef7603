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
// Reached only while building a start with a pair the index does not keep;
// being no constant expression, it turns such a start into a build error.
void NotAKeptPair();
}  // namespace pair_index_internal

// The start of a pattern that a gate looks for (PairIndex::MayHoldAnyStart):
// a kept pair, and the range that the byte after it must lie in (all of
// 00 ... FF for a pattern of two bytes).
struct PairStart {
  consteval PairStart(std::uint16_t pair, std::uint8_t after_low = 0x00, std::uint8_t after_high = 0xFF)
      : slot(0), low(after_low), high(after_high) {
    int found = -1;
    for (int k = 0; k < static_cast<int>(std::size(kIndexedPairs)); ++k)
      if (kIndexedPairs[k] == pair) found = k;
    if (found < 0) pair_index_internal::NotAKeptPair();
    slot = static_cast<std::uint8_t>(found);
  }
  std::uint8_t slot;  // in kIndexedPairs
  std::uint8_t low, high;
};

class PairIndex {
 public:
  // More places of one pair than this and that pair's searches scan.
  static constexpr int kHitCapacity = 16;
  static constexpr int kPairs = static_cast<int>(std::size(kIndexedPairs));

  // Indexes the places 0 ... last (buffer offsets of a pair's first byte,
  // clipped to the places where both bytes lie inside the sample) of buf, a
  // sample buffer. The buffer must not change while the index is used,
  // unless through SamplePtr::Write, which invalidates it.
  PairIndex(const std::uint8_t* buf, std::int64_t last);
  // The same index made by a given scan, for the tests: 128, 64 places a
  // step by look-ups of seven bits of each byte; 64 or 32 places a step by half-byte
  // look-ups (a scan the processor lacks runs as the widest it has); or 1,
  // a place at a time as processors without such vectors do.
  static PairIndex OfWidth(int width, const std::uint8_t* buf, std::int64_t last);

  // The places of the pair a, b from lo to hi (buffer offsets, ascending);
  // false when the index cannot tell: a pair it does not keep, more places
  // than it holds, part of lo ... hi outside the indexed places, or a
  // sample rewritten since. The caller then scans.
  bool Places(const std::uint8_t* buf, std::uint8_t a, std::uint8_t b, std::int64_t lo,
              std::int64_t hi, std::span<const std::uint16_t>* places) const;

  // Whether one of the starts may have a place from 0 to hi (buffer offsets)
  // of buf, with the byte after its pair in its range: false only when the
  // index knows that none has, so that every search for a pattern that
  // begins so finds nothing there; true when it cannot tell, as Places.
  bool MayHoldAnyStart(const std::uint8_t* buf, std::span<const PairStart> starts,
                       std::int64_t hi) const;

  // A byte of the sample was rewritten: from now on every search scans.
  void Invalidate() { valid_ = false; }

 private:
  PairIndex(const std::uint8_t* buf, std::int64_t last, int width);
  // A place whose bytes may form a kept pair: kept when they do.
  void Candidate(std::int64_t at);

  const std::uint8_t* buf_;
  std::int64_t last_;  // places 0 ... last_ are indexed; -1 for none
  bool valid_ = true;
  // One slot past the kept pairs takes the places that hold none of them.
  std::uint8_t count_[kPairs + 1] = {};  // kHitCapacity + 1: too many
  std::uint16_t hits_[kPairs + 1][kHitCapacity];
};

// The places of a, b from lo to hi (buffer offsets) from the pair index the
// position carries; false when it carries none or that cannot tell.
inline bool IndexedPlaces(SamplePtr sample, std::uint8_t a, std::uint8_t b, std::int64_t lo,
                          std::int64_t hi, std::span<const std::uint16_t>* places) {
  return sample.index() != nullptr && sample.index()->Places(sample.base(), a, b, lo, hi, places);
}

// Whether the sample may hold one of the starts at a buffer offset from 0
// to hi: false only when the pair index the position carries knows that it
// does not; true without an index.
inline bool MayHoldAnyStart(SamplePtr sample, std::span<const PairStart> starts, std::int64_t hi) {
  return sample.index() == nullptr || sample.index()->MayHoldAnyStart(sample.base(), starts, hi);
}

}  // namespace varnox

#endif  // VARNOX_DOS_PAIR_INDEX_H_
