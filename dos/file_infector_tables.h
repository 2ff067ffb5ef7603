// The name tables of the file-infector detector, one per group of code
// patterns, compiled from the file_infector_*.def rows beside it and sorted
// by key at build time.
#ifndef VARNOX_DOS_FILE_INFECTOR_TABLES_H_
#define VARNOX_DOS_FILE_INFECTOR_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/table.h"

namespace varnox::file_infector {

// The detector builds its names in 50-byte strings.
inline constexpr std::size_t kNameMax = 50;

struct InfectorRow {
  std::uint16_t key = 0;
  const char* name = "";
};

// Each table has one row per key, and every row a name.
#define INFECTOR_ROW(key, name) {key, name},
inline constexpr auto kReloc = SortedTable<InfectorRow>({
#include "dos/file_infector_reloc.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kCount3 = SortedTable<InfectorRow>({
#include "dos/file_infector_count3.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kOpenRw = SortedTable<InfectorRow>({
#include "dos/file_infector_open_rw.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kOpenAl = SortedTable<InfectorRow>({
#include "dos/file_infector_open_al.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kDelta = SortedTable<InfectorRow>({
#include "dos/file_infector_delta.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kDta = SortedTable<InfectorRow>({
#include "dos/file_infector_dta.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kDate = SortedTable<InfectorRow>({
#include "dos/file_infector_date.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kMultiplex = SortedTable<InfectorRow>({
#include "dos/file_infector_multiplex.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kDropper1 = SortedTable<InfectorRow>({
#include "dos/file_infector_dropper1.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
inline constexpr auto kDropper2 = SortedTable<InfectorRow>({
#include "dos/file_infector_dropper2.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
#undef INFECTOR_ROW

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount = RowCount(kReloc, kCount3, kOpenRw, kOpenAl, kDelta, kDta,
                                                  kDate, kMultiplex, kDropper1, kDropper2);

}  // namespace varnox::file_infector

#endif  // VARNOX_DOS_FILE_INFECTOR_TABLES_H_
