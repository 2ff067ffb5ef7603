// Constant lookup tables built at compile time from rows of data.
//
// A detector keeps its rows in a .def file beside it, one row per line, in
// the order a person reads them. SortedByKey turns them into an array sorted
// by key during compilation, so a lookup is a binary search, and the checks
// below reject a table whose rows contradict one another before the program
// is ever built. Rows that share a key keep their order in the file.
#ifndef VARNOX_DOS_KEY_TABLE_H_
#define VARNOX_DOS_KEY_TABLE_H_

#include <array>
#include <cstddef>
#include <span>

namespace varnox {

// Rows of any type with a member `key`, sorted by key; rows with equal keys
// keep their order (an insertion sort: it is stable and runs at compile time).
template <typename Row, std::size_t N>
constexpr std::array<Row, N> SortedByKey(const Row (&rows)[N]) {
  std::array<Row, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    Row row = rows[i];
    std::size_t j = i;
    while (j > 0 && row.key < out[j - 1].key) {
      out[j] = out[j - 1];
      --j;
    }
    out[j] = row;
  }
  return out;
}

// True when no two rows of a sorted table share a key.
template <typename Row, std::size_t N>
constexpr bool KeysUnique(const std::array<Row, N>& sorted) {
  for (std::size_t i = 1; i < N; ++i)
    if (!(sorted[i - 1].key < sorted[i].key)) return false;
  return true;
}

// The rows of a sorted table whose key equals key (empty when none does).
template <typename Row, typename Key>
constexpr std::span<const Row> RowsWithKey(std::span<const Row> sorted, Key key) {
  std::size_t lo = 0, hi = sorted.size();
  while (lo < hi) {  // first row with row.key >= key
    std::size_t mid = lo + (hi - lo) / 2;
    if (sorted[mid].key < key) lo = mid + 1; else hi = mid;
  }
  std::size_t end = lo;
  while (end < sorted.size() && !(key < sorted[end].key)) ++end;
  return sorted.subspan(lo, end - lo);
}

// The one row with that key, or nullptr.
template <typename Row, typename Key>
constexpr const Row* FindRow(std::span<const Row> sorted, Key key) {
  std::span<const Row> rows = RowsWithKey(sorted, key);
  return rows.empty() ? nullptr : &rows.front();
}

}  // namespace varnox

#endif  // VARNOX_DOS_KEY_TABLE_H_
