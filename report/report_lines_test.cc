// Framed titles and where report lines go: console, log and a fatal report's mirror.
#include "report/report_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// Before a fatal report begins nothing is mirrored; after, every line but
// the bell goes to standard error, and all but the frames make the message
// that the JSON report ends with, beside the totals and the exit code.
TEST(FatalReport, MirrorsItsLinesAndEndsTheJsonReport) {
  std::FILE* json = std::tmpfile();
  ASSERT_NE(json, nullptr);
  Console console;
  LogFile log;
  FatalReport fatal;
  ReportLines lines(console, log, fatal);
  Totals totals;
  totals.files_checked = 2;
  totals.files_found = 1;
  totals.bytes_scanned = 1 + 80;
  fatal.SetJson(json, &totals);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  lines.Line("before the end");
  fatal.Begin();
  lines.Line(lines.Frame("Fatal Error"));
  lines.Line("\a");
  lines.Line("first line");
  lines.Plain("second line");
  fatal.WriteJson(9);
  std::fflush(stdout);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  const std::string frame = FrameTitle(console, "Fatal Error").str();
  EXPECT_EQ(err, frame + "\nfirst line\nsecond line\n");
  EXPECT_EQ(out, "before the end\n" + frame + "\n\a\nfirst line\nsecond line\n");
  EXPECT_EQ(ReadAll(json),
            "{\"kind\":\"error\",\"error\":\"fatal\",\"message\":\"first line second line\","
            "\"exit_code\":9}\n"
            "{\"kind\":\"totals\",\"checked\":2,\"found\":1,\"removed\":0,\"skipped\":0,"
            "\"not_examined\":0,\"bytes\":80,\"stopped\":false,\"exit_code\":9}\n");
  std::fclose(json);
}

// Without a fatal report nothing is added to the JSON report.
TEST(FatalReport, WritesNothingUnlessBegun) {
  std::FILE* json = std::tmpfile();
  ASSERT_NE(json, nullptr);
  FatalReport fatal;
  fatal.SetJson(json, nullptr);
  fatal.NoteMessage("a note alone begins nothing");
  fatal.WriteJson(8);
  EXPECT_EQ(ReadAll(json), "");
  std::fclose(json);
}

}  // namespace
}  // namespace varnox
