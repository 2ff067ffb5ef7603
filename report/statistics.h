// The statistics block that closes a scan.
#ifndef VARNOX_REPORT_STATISTICS_H_
#define VARNOX_REPORT_STATISTICS_H_

#include "report/report_lines.h"
#include "report/totals.h"

namespace varnox {

// The counters, percentages and time of the run; a stopped scan says so
// before the closing frame.
void WriteStatistics(ReportLines& lines, const Totals& totals, bool stopped = false,
                     bool by_signal = false);

}  // namespace varnox

#endif  // VARNOX_REPORT_STATISTICS_H_
