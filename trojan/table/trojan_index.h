// Preselection of known trojan files by (size, fingerprint): an
// open-addressing hash built at compile time over a table of rows, with the
// rows that share a key chained in table order.
#ifndef VARNOX_TROJAN_TABLE_TROJAN_INDEX_H_
#define VARNOX_TROJAN_TABLE_TROJAN_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnox {

struct TrojanRow {
  std::int32_t number;  // the row's number in the table, for people
  std::int64_t size;
  std::uint32_t checksum;     // whole-file CRC, generator 0xDEBB20E3
  std::uint32_t fingerprint;  // HeaderFingerprint of the first 32 bytes
  std::string_view name;      // 1 to 60 characters
};

constexpr std::uint64_t TrojanKeyHash(std::int64_t size, std::uint32_t fingerprint) {
  std::uint64_t x = static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ull ^ fingerprint;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A power of two, at most half full.
constexpr std::size_t TrojanSlotCount(std::size_t rows) {
  std::size_t n = 8;
  while (n < rows * 2) n *= 2;
  return n;
}

template <std::size_t kRows>
struct TrojanIndex {
  static constexpr std::size_t kSlots = TrojanSlotCount(kRows);
  const TrojanRow* rows = nullptr;
  // Row index + 1 of the first row holding a key; 0 marks an empty slot.
  std::array<std::uint32_t, kSlots> first{};
  // Row index + 1 of the next row with the same key, in table order; 0 ends.
  std::array<std::uint32_t, kRows> next{};

  // Row index + 1 of the first row with this size and fingerprint; 0 when
  // no row has them.
  constexpr std::uint32_t FirstRow(std::int64_t size, std::uint32_t fingerprint) const {
    std::size_t s = TrojanKeyHash(size, fingerprint) & (kSlots - 1);
    while (first[s] != 0) {
      const TrojanRow& row = rows[first[s] - 1];
      if (row.size == size && row.fingerprint == fingerprint) return first[s];
      s = (s + 1) & (kSlots - 1);
    }
    return 0;
  }
  constexpr std::uint32_t NextRow(std::uint32_t row) const { return next[row - 1]; }
};

// rows must outlive the index (a table with static storage).
template <std::size_t kRows>
constexpr TrojanIndex<kRows> BuildTrojanIndex(const TrojanRow* rows) {
  using Index = TrojanIndex<kRows>;
  Index index;
  index.rows = rows;
  std::array<std::uint32_t, Index::kSlots> last{};
  for (std::size_t r = 0; r < kRows; ++r) {
    const TrojanRow& row = rows[r];
    std::size_t s = TrojanKeyHash(row.size, row.fingerprint) & (Index::kSlots - 1);
    while (index.first[s] != 0 && (rows[index.first[s] - 1].size != row.size ||
                                   rows[index.first[s] - 1].fingerprint != row.fingerprint))
      s = (s + 1) & (Index::kSlots - 1);
    if (index.first[s] == 0) {
      index.first[s] = static_cast<std::uint32_t>(r + 1);
    } else {
      index.next[last[s] - 1] = static_cast<std::uint32_t>(r + 1);
    }
    last[s] = static_cast<std::uint32_t>(r + 1);
  }
  return index;
}

template <std::size_t kRows>
constexpr TrojanIndex<kRows> BuildTrojanIndex(const TrojanRow (&rows)[kRows]) {
  return BuildTrojanIndex<kRows>(&rows[0]);
}
template <std::size_t kRows>
constexpr TrojanIndex<kRows> BuildTrojanIndex(const std::array<TrojanRow, kRows>& rows) {
  return BuildTrojanIndex<kRows>(rows.data());
}

// The row that names a file of this size and fingerprint: the checksum is
// asked for (once) only when some row is preselected, and of the rows that
// carry it the last in table order wins. Null when none does.
template <std::size_t kRows, typename ChecksumFn>
const TrojanRow* MatchTrojanRow(const TrojanIndex<kRows>& index, std::int64_t size,
                                std::uint32_t fingerprint, ChecksumFn checksum_of_file) {
  std::uint32_t row = index.FirstRow(size, fingerprint);
  if (row == 0) return nullptr;
  std::uint32_t checksum = checksum_of_file();
  const TrojanRow* match = nullptr;
  for (; row != 0; row = index.NextRow(row))
    if (index.rows[row - 1].checksum == checksum) match = &index.rows[row - 1];
  return match;
}

}  // namespace varnox

#endif  // VARNOX_TROJAN_TABLE_TROJAN_INDEX_H_
