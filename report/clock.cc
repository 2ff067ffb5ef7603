// The date, time and elapsed-time texts and the clocks behind them.
#include "report/clock.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace varnox {

// Local time since midnight plus hundredths from the same gettimeofday reading; 14:07:38 with
// 250000 microseconds gives 50858 + (25 + 0.001) / 100 = 50858.25001.
double SecondsOfDay() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::time_t now = tv.tv_sec;
  struct tm local;
  localtime_r(&now, &local);
  int hundredths = static_cast<int>(tv.tv_usec / 10000);
  double s = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // The extra thousandth is added only when hundredths are nonzero; a whole second stays exact.
  if (hundredths != 0) s += (hundredths + 0.001) / 100.0;
  return s;
}

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {
struct tm LocalNow() {
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}
}  // namespace

Str255 DateStamp() {
  struct tm t = LocalNow();
  char buf[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the corrections.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  return Str255(buf);
}

Str255 TimeStamp() {
  struct tm t = LocalNow();
  char buf[32];
  // DOS packed time keeps seconds in units of two.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec / 2 * 2);
  return Str255(buf);
}

// Every part is truncated, never rounded: 187.25 gives 3 minutes, 7 seconds and 25 hundredths,
// "03:07.25", and 9.999 gives "00:09.99".
Str255 ElapsedText(double seconds) {
  double whole = std::trunc(seconds);
  long long t = static_cast<long long>(whole);
  long long minutes = t / 60;
  long long secs = t % 60;
  long long hundredths = static_cast<long long>(std::trunc((seconds - whole) * 100));
  char m[32], s[32], h[32];
  std::snprintf(m, sizeof m, "%02lld", minutes);
  std::snprintf(s, sizeof s, "%02lld", secs);
  std::snprintf(h, sizeof h, "%02lld", hundredths);
  // Minutes keep at most three characters.
  return Str255(BoundedString<3>(m).view()) + ":" + s + "." + BoundedString<2>(h).view();
}

}  // namespace varnox
