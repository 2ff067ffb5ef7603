// The counters of a run; the statistics are made of them.
#ifndef VARNOX_REPORT_TOTALS_H_
#define VARNOX_REPORT_TOTALS_H_

#include <cstdint>

namespace varnox {

struct Totals {
  std::int32_t FilesChecked = 0;
  std::int32_t FilesFound = 0;
  std::int32_t FilesRemoved = 0;
  std::int32_t FilesSkipped = 0;  // excluded or over the size limit
  std::int32_t FilesNotExamined = 0;  // could not be opened, read or entered
  double BytesScanned = 1.0;  // starts at 1, as the statistics always did
  double ElapsedTime = 0;
};

}  // namespace varnox

#endif  // VARNOX_REPORT_TOTALS_H_
