// Report lines, frames, shortened paths, the log and the clock texts.
#include "report/report.h"

#include <gtest/gtest.h>


namespace varnox {
namespace {

TEST(FrameTitle, FillsToTheFrameWidthOffATerminal) {
  Str255 s = FrameTitle("Statistics");
  EXPECT_EQ(s.size(), 78u);
  EXPECT_EQ(s.view().substr(0, 21), "----=[ Statistics ]=-");
  EXPECT_EQ(s.view().substr(21), std::string(57, '-'));
  Str255 wide = FrameTitle(std::string(300, 'x'));
  EXPECT_EQ(wide.size(), 255u);  // too long for the frame: only the 255-byte cut
}

TEST(ShortenPath, Cases) {
  struct Case {
    std::string path;
    int n;
    std::string shown;
  } cases[] = {
      {"/home/user/some/very/long/directory/structure/file.exe", 45,
       "/ho../very/long/directory/structure/file.exe"},
      {std::string(30, 'a'), 45, std::string(30, 'a')},
      {std::string(300, 'a'), 7, std::string(255, 'a')},
      // No "/" in the tail: exactly n characters.
      {std::string(60, 'b'), 45, "bbb.." + std::string(40, 'b')},
      // A short tail is never cut at a boundary.
      {"/abcdefghij/klmnopqrstuvwxyz", 20, "/ab..lmnopqrstuvwxyz"},
      // A path over 255 bytes shows its real end.
      {std::string(250, 'a') + std::string(50, 'b'), 45, "aaa.." + std::string(40, 'b')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.path, static_cast<std::uint8_t>(c.n)).view(), c.shown) << c.path;
}

TEST(ShortenPath, BoundaryOnlyWithinSixteenCharacters) {
  // The first "/" of the 73-character tail lies at position 17: not taken.
  std::string path = "/x" + std::string(20, 'p') + "q" + std::string(16, 'r') + "/" +
                     std::string(56, 's');
  Str255 shown = ShortenPath(path, 77);
  EXPECT_EQ(shown.size(), 77u);
  EXPECT_EQ(shown.view().substr(0, 5), "/xp..");
}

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

// The statistics block on a pipe, from known counters.
TEST(Statistics, FiguresAndPercentages) {
  Totals totals;
  totals.FilesChecked = 3;
  totals.FilesFound = 1;
  totals.FilesRemoved = 1;
  totals.BytesScanned = 1 + 30;
  totals.ElapsedTime = 0.5;
  ::testing::internal::CaptureStdout();
  PrintStatistics(totals);
  std::fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("| Files checked ............................          3    0 MB\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("| Suspicious files .........................          1         (33.3%)\n"),
            std::string::npos);
  EXPECT_NE(out.find("| Files cleaned/killed .....................          1         (100.0%)\n"),
            std::string::npos);
  EXPECT_NE(out.find("   00:00.50  hh:mm:ss (CPU)\n"), std::string::npos);
}

}  // namespace
}  // namespace varnox
