// Framed titles and where report lines go: console, log and a fatal report's mirror.
#include "report/report_lines.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

TEST(FrameTitle, FillsToTheFrameWidthOffATerminal) {
  Console console;  // never started: a pipe, 80 columns
  Str255 s = FrameTitle(console, "Statistics");
  EXPECT_EQ(s.size(), 78u);
  EXPECT_EQ(s.view().substr(0, 21), "----=[ Statistics ]=-");
  EXPECT_EQ(s.view().substr(21), std::string(57, '-'));
  Str255 wide = FrameTitle(console, std::string(300, 'x'));
  EXPECT_EQ(wide.size(), 255u);  // too long for the frame: only the 255-byte cut
}

}  // namespace
}  // namespace varnox
