// Constant tables compiled from the rows of .def files, sorted and checked
// while the program is built.
//
// A table keeps its rows in a .def file, one row per line, in the order a
// person reads them, written with macros that the declaring file defines
// around the include (X-macros), as dos/file_infector_tables.h does:
//
//   #define INFECTOR_ROW(key, name) {key, name},
//   inline constexpr auto kReloc = SortedTable<InfectorRow>({
//   #include "dos/file_infector_reloc.def"
//   }, UniqueKeys{}, NamesSound{.max = kNameMax});
//   #undef INFECTOR_ROW
//
// SortedTable sorts the rows by their member `key` during compilation, so a
// lookup is a binary search; rows that share a key keep their order in the
// file. FileOrderTable keeps the file's order, for tables read row by row.
// Both then run every check they are given on the finished rows: a check
// that fails stops the build at the table's declaration (the compiler names
// TableCheckFails<the check> there), so rows that contradict one another
// never reach the program.
#ifndef VARNOX_TEXT_TABLE_H_
#define VARNOX_TEXT_TABLE_H_

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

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
template <typename Row, std::size_t N>
constexpr std::array<Row, N> SortedByKey(const std::array<Row, N>& rows) {
  Row copy[N];
  for (std::size_t i = 0; i < N; ++i) copy[i] = rows[i];
  return SortedByKey(copy);
}

// True when no two rows of a sorted table share a key.
template <typename Row>
constexpr bool KeysUnique(std::span<const Row> sorted) {
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (!(sorted[i - 1].key < sorted[i].key)) return false;
  return true;
}
template <typename Row, std::size_t N>
constexpr bool KeysUnique(const std::array<Row, N>& sorted) {
  return KeysUnique(std::span<const Row>(sorted));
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

// ---------------------------------------------------------------------------
// Checks a table declaration runs on its rows. A check is anything that can
// be called with the rows as a std::span<const Row> and answers true when
// they are sound; these two are shared by most tables.

// No two rows share a key (the rows are sorted, so equal keys are neighbours).
struct UniqueKeys {
  template <typename Row>
  constexpr bool operator()(std::span<const Row> sorted) const {
    return KeysUnique(sorted);
  }
};

// Every row's member `name` holds 1 to max bytes; where a row has a member
// `with_letter` that is set, the letter the verdict appends counts towards
// max (but is no name by itself), so that the whole name fits the string the
// detector builds it in. With null_names_nothing a null name is allowed: it
// marks known code that names nothing.
struct NamesSound {
  std::size_t max = 255;
  bool null_names_nothing = false;

  template <typename Row>
  constexpr bool operator()(std::span<const Row> rows) const {
    for (const Row& row : rows) {
      if constexpr (std::is_pointer_v<decltype(row.name)>) {
        if (row.name == nullptr) {
          if (null_names_nothing) continue;
          return false;
        }
      }
      std::size_t n = std::string_view(row.name).size();
      if (n == 0) return false;
      if constexpr (requires { row.with_letter; }) n += row.with_letter ? 1 : 0;
      if (n > max) return false;
    }
    return true;
  }
  template <typename Row, std::size_t N>
  constexpr bool operator()(const std::array<Row, N>& rows) const {
    return (*this)(std::span<const Row>(rows));
  }
};

namespace table_internal {

// Not constexpr on purpose: reaching it while a table is compiled is an
// error, and the compiler's message names the check that failed.
template <typename Check>
void TableCheckFails() {}

template <typename Row, typename... Checks>
consteval void RunChecks([[maybe_unused]] std::span<const Row> rows, const Checks&... checks) {
  ((checks(rows) ? void() : TableCheckFails<Checks>()), ...);
}

}  // namespace table_internal

// The rows sorted by key, after every check held on the sorted rows.
template <typename Row, std::size_t N, typename... Checks>
consteval std::array<Row, N> SortedTable(const Row (&rows)[N], const Checks&... checks) {
  std::array<Row, N> sorted = SortedByKey(rows);
  table_internal::RunChecks(std::span<const Row>(sorted), checks...);
  return sorted;
}
// The same rows sorted by key, for a table that is also read in file order.
template <typename Row, std::size_t N, typename... Checks>
consteval std::array<Row, N> SortedTable(const std::array<Row, N>& rows, const Checks&... checks) {
  std::array<Row, N> sorted = SortedByKey(rows);
  table_internal::RunChecks(std::span<const Row>(sorted), checks...);
  return sorted;
}

// The rows in file order, after every check held on them.
template <typename Row, std::size_t N, typename... Checks>
consteval std::array<Row, N> FileOrderTable(const Row (&rows)[N], const Checks&... checks) {
  std::array<Row, N> table = std::to_array(rows);
  table_internal::RunChecks(std::span<const Row>(table), checks...);
  return table;
}

// The number of rows of all the tables given.
template <typename... Tables>
constexpr std::size_t RowCount(const Tables&... tables) {
  return (std::size_t{0} + ... + std::size(tables));
}

}  // namespace varnox

#endif  // VARNOX_TEXT_TABLE_H_
