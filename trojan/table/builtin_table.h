// The built-in trojan table, compiled from builtin_trojans.def, and its
// preselection index: an open-addressing hash over (size, fingerprint) built
// at compile time, so a file costs one probe however many rows there are.
#ifndef VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
#define VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace varnox {

struct TrojanRow {
  std::int32_t number;  // the row's number in the table, for people
  std::int64_t size;
  std::uint32_t checksum;     // whole-file CRC, generator 0xDEBB20E3
  std::uint32_t fingerprint;  // HeaderFingerprint of the first 32 bytes
  std::string_view name;      // at most 60 characters
};

inline constexpr TrojanRow kBuiltinTrojans[] = {
#define TROJAN_ROW(number, size, checksum, fingerprint, name) \
  {number, size, checksum, fingerprint, name},
#include "trojan/table/builtin_trojans.def"
#undef TROJAN_ROW
};
inline constexpr std::size_t kBuiltinTrojanCount = std::size(kBuiltinTrojans);

namespace trojan_index {

constexpr std::uint64_t Hash(std::int64_t size, std::uint32_t fingerprint) {
  std::uint64_t x = static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ull ^ fingerprint;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr std::size_t SlotCount(std::size_t rows) {
  std::size_t n = 8;
  while (n < rows * 2) n *= 2;  // at most half full
  return n;
}
inline constexpr std::size_t kSlots = SlotCount(kBuiltinTrojanCount);

struct Index {
  // Row number + 1 of the first row holding a key; 0 marks an empty slot.
  std::array<std::uint32_t, kSlots> first{};
  // Row number + 1 of the next row with the same key, in table order; 0 ends.
  std::array<std::uint32_t, kBuiltinTrojanCount> next{};
};

constexpr bool SameKey(const TrojanRow& a, const TrojanRow& b) {
  return a.size == b.size && a.fingerprint == b.fingerprint;
}

constexpr Index Build() {
  Index index;
  std::array<std::uint32_t, kSlots> last{};
  for (std::size_t r = 0; r < kBuiltinTrojanCount; ++r) {
    const TrojanRow& row = kBuiltinTrojans[r];
    std::size_t s = Hash(row.size, row.fingerprint) & (kSlots - 1);
    while (index.first[s] != 0 && !SameKey(kBuiltinTrojans[index.first[s] - 1], row))
      s = (s + 1) & (kSlots - 1);
    if (index.first[s] == 0) {
      index.first[s] = static_cast<std::uint32_t>(r + 1);
    } else {
      index.next[last[s] - 1] = static_cast<std::uint32_t>(r + 1);
    }
    last[s] = static_cast<std::uint32_t>(r + 1);
  }
  return index;
}

inline constexpr Index kIndex = Build();

constexpr bool NamesFit() {
  for (const TrojanRow& row : kBuiltinTrojans)
    if (row.name.size() > 60 || row.name.empty()) return false;
  return true;
}
static_assert(NamesFit(), "a built-in trojan name holds 1 to 60 characters");

}  // namespace trojan_index

// Row index + 1 of the first row with this size and fingerprint (follow
// trojan_index::kIndex.next for the others); 0 when no row has them.
constexpr std::uint32_t FirstPreselectedRow(std::int64_t size, std::uint32_t fingerprint) {
  using namespace trojan_index;
  std::size_t s = Hash(size, fingerprint) & (kSlots - 1);
  while (kIndex.first[s] != 0) {
    const TrojanRow& row = kBuiltinTrojans[kIndex.first[s] - 1];
    if (row.size == size && row.fingerprint == fingerprint) return kIndex.first[s];
    s = (s + 1) & (kSlots - 1);
  }
  return 0;
}

}  // namespace varnox

#endif  // VARNOX_TROJAN_TABLE_BUILTIN_TABLE_H_
