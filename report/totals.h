// The counters of a run; the statistics are made of them.
#ifndef VARNOX_REPORT_TOTALS_H_
#define VARNOX_REPORT_TOTALS_H_

#include <cstdint>

namespace varnox {

struct Totals {
  std::int32_t files_checked = 0;
  std::int32_t files_found = 0;
  std::int32_t files_removed = 0;
  std::int32_t files_skipped = 0;  // excluded or over the size limit
  std::int32_t files_not_examined = 0;  // could not be opened, read or entered
  // Container members examined, at every level of nesting; the files on
  // disk that hold them are counted in files_checked only.
  std::int64_t members_checked = 0;
  // Members, and containers as a whole, that could not be read (damage, a
  // limit, encryption): a file that holds one is not called clean.
  std::int32_t members_not_examined = 0;
  double bytes_scanned = 1.0;  // starts at 1, as the statistics always did
  double elapsed_time = 0;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_TOTALS_H_
