// Compile-time sorting and lookup of the detectors' data tables.
#include "dos/key_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace varnox {
namespace {

// A row with a 16-bit key; the name tells rows with equal keys apart.
struct Row {
  std::uint16_t key;
  const char* name;
};

// Listed out of key order, with two rows on 0x80 so the sort must show that it keeps their order.
constexpr Row kRows[] = {{0xF0, "last"}, {0x10, "first"}, {0x80, "mid-a"}, {0x80, "mid-b"}};
constexpr auto kSorted = SortedByKey(kRows);
static_assert(!KeysUnique(kSorted));
static_assert(KeysUnique(SortedByKey<Row, 2>({{2, "b"}, {1, "a"}})));

TEST(KeyTable, SortsByKeyAndKeepsTheOrderOfEqualKeys) {
  std::span<const Row> rows = RowsWithKey<Row>(kSorted, std::uint16_t{0x80});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].name, "mid-a");
  EXPECT_STREQ(rows[1].name, "mid-b");
  EXPECT_STREQ(FindRow<Row>(kSorted, std::uint16_t{0x10})->name, "first");
  EXPECT_STREQ(FindRow<Row>(kSorted, std::uint16_t{0xF0})->name, "last");
  // Misses below the smallest key, above the largest and right after a duplicate all give nullptr.
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0x00}), nullptr);
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0xFF}), nullptr);
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0x81}), nullptr);
}

}  // namespace
}  // namespace varnox
