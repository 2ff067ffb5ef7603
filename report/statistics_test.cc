// The statistics block as a pipe receives it.
#include "report/statistics.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

// The statistics block on a pipe, from known counters.
TEST(Statistics, FiguresAndPercentages) {
  Totals totals;
  totals.files_checked = 3;
  totals.files_found = 1;
  totals.files_removed = 1;
  // Totals starts bytes_scanned at 1; this sets 31 bytes in all, which the checked line shows as 0
  // MB.
  totals.bytes_scanned = 1 + 30;
  totals.elapsed_time = 0.5;
  ::testing::internal::CaptureStdout();
  {
    // The block ends the report objects' lifetimes before stdout is flushed and read.
    Console console;
    LogFile log;
    FatalReport fatal;
    ReportLines lines(console, log, fatal);
    WriteStatistics(lines, totals);
  }
  std::fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("| Files checked ............................          3    0 MB\n"),
            std::string::npos) << out;
  // 1 found of 3 checked gives 33.3%.
  EXPECT_NE(out.find("| Suspicious files .........................          1         (33.3%)\n"),
            std::string::npos);
  // 1 removed of 1 found gives 100.0%.
  EXPECT_NE(out.find("| Files cleaned/killed .....................          1         (100.0%)\n"),
            std::string::npos);
  // An elapsed_time of 0.5 appears as 00:00.50.
  EXPECT_NE(out.find("   00:00.50  hh:mm:ss (CPU)\n"), std::string::npos);
}

}  // namespace
}  // namespace varnox
