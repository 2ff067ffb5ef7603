// Compile-time sorting, checking and lookup of the tables built from .def rows.
#include "text/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace varnox {
namespace {

// Tests that the compile-time table helpers sort rows by key while keeping equal keys in file
// order, find rows by binary search, and accept or refuse rows under UniqueKeys and NamesSound.
// Many checks are static_asserts, so a wrong answer fails the build rather than a test run, while
// the TEST bodies read the sorted arrays at run time. The declarations near the end go through
// SortedTable and FileOrderTable, which run their checks during compilation, so a rejected row
// would stop the build there.
struct Row {
  std::uint16_t key;
  const char* name;
};

// Two rows share key 0x80 in the order mid-a, mid-b; after the stable insertion sort they sit at
// indices 1 and 2, so KeysUnique is false and RowsWithKey must return both in that order.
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
  // 0x00 is below every key, so the lower bound is 0, and 0xFF is above every key, so it is 4;
  // 0x81 lands at index 3, whose key is 0xF0. Each gives an empty span.
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0x00}), nullptr);
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0xFF}), nullptr);
  EXPECT_EQ(FindRow<Row>(kSorted, std::uint16_t{0x81}), nullptr);
}

// The checks on their own: what each accepts and what it refuses.
struct LetterRow {
  std::uint16_t key;
  std::string_view name;
  bool with_letter;
};

// Wraps a C array in a span so each NamesSound rule can be tried on a row list directly.
template <typename R, std::size_t N>
constexpr bool Sound(NamesSound rule, const R (&rows)[N]) {
  return rule(std::span<const R>(rows));
}

constexpr Row kNull[] = {{1, nullptr}};
constexpr Row kEmpty[] = {{1, ""}};
constexpr Row kFour[] = {{1, "abcd"}, {2, "a"}};
static_assert(!Sound({}, kNull), "a null name names nothing only where the table allows it");
static_assert(Sound({.null_names_nothing = true}, kNull));
static_assert(!Sound({.null_names_nothing = true}, kEmpty), "an empty name is never sound");
// The longest name in kFour, abcd, has 4 bytes, so max 4 passes and max 3 fails.
static_assert(Sound({.max = 4}, kFour) && !Sound({.max = 3}, kFour), "max is the longest name");

// abc plus its letter counts 4, the same as abcd without one, so both rows sit exactly at max 4.
constexpr LetterRow kLettered[] = {{1, "abc", true}, {2, "abcd", false}};
// The letter would make the count 1, but an empty name is refused before the letter is added.
constexpr LetterRow kNoName[] = {{1, "", true}};
static_assert(Sound({.max = 4}, kLettered) && !Sound({.max = 3}, kLettered),
              "the appended letter counts towards the length");
static_assert(!Sound({}, kNoName), "a letter alone is no name");

// The keys of kFour, 1 and 2, differ; kSorted holds two 0x80 rows side by side, which UniqueKeys
// finds by comparing neighbours.
static_assert(UniqueKeys{}(std::span<const Row>(SortedByKey(kFour))));
static_assert(!UniqueKeys{}(std::span<const Row>(kSorted)));

// The declarations: sorted by key or kept in file order, with their checks.
#define ROW(key, name) {key, name},
// NamesSound with max 1 passes because every name is one letter; a name of two bytes or a second
// row with key 0x10 would fail the build here.
constexpr auto kDeclared = SortedTable<Row>({
    ROW(0x30, "c")
    ROW(0x10, "a")
    ROW(0x20, "b")
}, UniqueKeys{}, NamesSound{.max = 1});
constexpr auto kInFileOrder = FileOrderTable<Row>({
    ROW(0x30, "c")
    ROW(0x10, "a")
}, NamesSound{});
#undef ROW
// Re-sorts a file-order array through the std::array overload, so one set of rows can be kept in
// both orders.
constexpr auto kResorted = SortedTable(kInFileOrder, UniqueKeys{});

TEST(KeyTable, DeclarationsSortOrKeepTheRowsAndCountThem) {
  ASSERT_EQ(kDeclared.size(), 3u);
  EXPECT_EQ(kDeclared[0].key, 0x10);
  EXPECT_EQ(kDeclared[1].key, 0x20);
  EXPECT_EQ(kDeclared[2].key, 0x30);
  EXPECT_EQ(kInFileOrder[0].key, 0x30);
  EXPECT_EQ(kInFileOrder[1].key, 0x10);
  EXPECT_EQ(kResorted[0].key, 0x10);
  // The 3 declared rows, the 2 file-order rows and the 4 rows of kRows give 9.
  EXPECT_EQ(RowCount(kDeclared, kInFileOrder, kRows), 9u);
}

}  // namespace
}  // namespace varnox
