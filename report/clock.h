// Clock texts of the report: the date and time stamps, the elapsed time,
// and the clocks they are read from.
#ifndef VARNOX_REPORT_CLOCK_H_
#define VARNOX_REPORT_CLOCK_H_

#include "text/bounded_string.h"

namespace varnox {

double SecondsOfDay();
// Seconds on a monotonic clock, for measuring the scan.
double MonotonicSeconds();
Str255 DateStamp();   // 05.03.2008
Str255 TimeStamp();   // 14:07:38, seconds rounded down to even
Str255 ElapsedText(double seconds);  // 03:07.25

}  // namespace varnox

#endif  // VARNOX_REPORT_CLOCK_H_
