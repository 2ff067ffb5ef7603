// The compile-time preselection index of the built-in trojan table.
#include "trojan/table/trojan_index.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "trojan/table/builtin_table.h"

namespace varnox {
namespace {

// Row numbers on the chain of this key, in the order FirstRow and NextRow walk them.
std::vector<std::int32_t> Preselected(std::int64_t size, std::uint32_t fingerprint) {
  std::vector<std::int32_t> numbers;
  for (std::uint32_t r = kBuiltinTrojanIndex.FirstRow(size, fingerprint); r != 0;
       r = kBuiltinTrojanIndex.NextRow(r))
    numbers.push_back(kBuiltinTrojans[r - 1].number);
  return numbers;
}

TEST(BuiltinTrojans, EveryRowIsPreselectedByItsOwnKeyOnly) {
  EXPECT_EQ(Preselected(73728, 0x26632000), std::vector<std::int32_t>{2});
  // Rows 3 and 2616 share the common header fingerprint; size tells them apart.
  EXPECT_EQ(Preselected(71680, 0x26502000), std::vector<std::int32_t>{3});
  EXPECT_EQ(Preselected(24576, 0x26502000), std::vector<std::int32_t>{2616});
  EXPECT_EQ(Preselected(12288, 0xD0302340), std::vector<std::int32_t>{5233});
  EXPECT_EQ(Preselected(240608, 0x41088494), std::vector<std::int32_t>{5234});
  // Row 3's fingerprint with row 2's size: a mix of two rows' key parts finds nothing.
  EXPECT_TRUE(Preselected(73728, 0x26502000).empty());
  EXPECT_TRUE(Preselected(73729, 0x26632000).empty());
  // A size past 32 bits is a different key, not a wrapped one.
  EXPECT_TRUE(Preselected(73728 + (std::int64_t{1} << 32), 0x26632000).empty());
}

// Thousands of rows, most of them sharing a few fingerprints, with repeated
// keys: every row must be reachable through its key, in table order.
constexpr std::size_t kMany = 6000;
// Row i gets number i + 1, size 1000 + i/2, checksum i and fingerprint 0x26502000 when i is
// divisible by 3, else 0x20302340 plus i mod 7; row 4, say, gets size 1002 and fingerprint
// 0x20302344.
constexpr std::array<TrojanRow, kMany> MakeRows() {
  std::array<TrojanRow, kMany> rows{};
  for (std::size_t i = 0; i < kMany; ++i) {
    std::uint32_t fingerprint = i % 3 == 0 ? 0x26502000u : 0x20302340u + static_cast<std::uint32_t>(i % 7);
    rows[i] = {static_cast<std::int32_t>(i + 1), static_cast<std::int64_t>(1000 + i / 2),
               static_cast<std::uint32_t>(i), fingerprint, "Row"};
  }
  return rows;
}
constexpr std::array<TrojanRow, kMany> kManyRows = MakeRows();
// Built at compile time: 6000 rows need at least 12000 slots, so TrojanSlotCount gives 16384.
constexpr TrojanIndex<kMany> kManyIndex = BuildTrojanIndex(kManyRows);

TEST(TrojanIndex, ManyRowsAllReachableInTableOrder) {
  std::size_t reached = 0;
  for (std::size_t i = 0; i < kMany; ++i) {
    const TrojanRow& row = kManyRows[i];
    std::uint32_t r = kManyIndex.FirstRow(row.size, row.fingerprint);
    ASSERT_NE(r, 0u) << i;
    std::uint32_t previous = 0;
    bool found = false;
    for (; r != 0; r = kManyIndex.NextRow(r)) {
      // Row indexes must strictly rise along a chain, which holds it to table order and rules out
      // a loop.
      EXPECT_GT(r, previous);
      previous = r;
      const TrojanRow& other = kManyRows[r - 1];
      EXPECT_TRUE(other.size == row.size && other.fingerprint == row.fingerprint);
      // r is index + 1, so the row itself is the one with r == i + 1.
      found |= r == i + 1;
    }
    reached += found;
  }
  EXPECT_EQ(reached, kMany);
}

// Rows 1, 2 and 4 share the key (500, 0x1234), chained 1, 2, 4; row 3 differs in size only.
constexpr TrojanRow kDuplicates[] = {
    {1, 500, 0xAAAA, 0x1234, "First"},
    {2, 500, 0xBBBB, 0x1234, "OtherChecksum"},
    {3, 600, 0xAAAA, 0x1234, "OtherSize"},
    {4, 500, 0xAAAA, 0x1234, "Last"},
};
constexpr TrojanIndex<4> kDuplicatesIndex = BuildTrojanIndex(kDuplicates);

TEST(MatchTrojanRow, LastMatchingRowWinsAndChecksumOnlyWhenPreselected) {
  int checksums = 0;
  // Each call makes a checksum function that returns value, all of them counting into the same
  // checksums.
  auto checksum = [&](std::uint32_t value) {
    return [&checksums, value] {
      ++checksums;
      return value;
    };
  };
  // Rows 1 and 4 carry 0xAAAA; the walk keeps overwriting match, so row 4 wins.
  const TrojanRow* row = MatchTrojanRow(kDuplicatesIndex, 500, 0x1234, checksum(0xAAAA));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, "Last");
  // One call although the chain holds three rows.
  EXPECT_EQ(checksums, 1);
  row = MatchTrojanRow(kDuplicatesIndex, 500, 0x1234, checksum(0xBBBB));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, "OtherChecksum");
  // 0xCCCC matches no row on the chain, yet the checksum was still asked for.
  EXPECT_EQ(MatchTrojanRow(kDuplicatesIndex, 500, 0x1234, checksum(0xCCCC)), nullptr);
  EXPECT_EQ(checksums, 3);
  EXPECT_EQ(MatchTrojanRow(kDuplicatesIndex, 501, 0x1234, checksum(0xAAAA)), nullptr);
  EXPECT_EQ(checksums, 3);  // no row preselected: the file is not read
}

}  // namespace
}  // namespace varnox
