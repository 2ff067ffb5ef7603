// The clock texts: elapsed time, date and time stamps.
#include "report/clock.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

TEST(ElapsedText, MinutesSecondsHundredths) {
  EXPECT_EQ(ElapsedText(0.5).view(), "00:00.50");
  EXPECT_EQ(ElapsedText(187.25).view(), "03:07.25");
  EXPECT_EQ(ElapsedText(75 * 60).view(), "75:00.00");
  EXPECT_EQ(ElapsedText(9.999).view(), "00:09.99");
  EXPECT_EQ(ElapsedText(1000 * 60 + 1).view(), "100:01.00");  // minutes keep three characters
}

TEST(Clock, StampsHaveTheirFixedForms) {
  Str255 d = DateStamp();
  ASSERT_EQ(d.size(), 10u);
  EXPECT_EQ(d.at(2), '.');
  EXPECT_EQ(d.at(5), '.');
  Str255 t = TimeStamp();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ((t.at(7) - '0') % 2, 0);  // even seconds
  double s = SecondsOfDay();
  EXPECT_GE(s, 0);
  EXPECT_LT(s, 86400.01);
}

}  // namespace
}  // namespace varnox
