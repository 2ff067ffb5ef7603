// Report lines on the console and in the log, the fatal mirror, and framed titles.
#include "report/report_lines.h"

#include <cstdio>
#include <string>

#include "report/shown_name.h"

namespace varnox {
namespace {

// The colour of one character of a report line; later rules win.
int CharColor(unsigned char c) {
  int color = 7;
  if (c < '0') color = 3;
  if (c >= 91 && c <= 96) color = 11;
  if (c > 122) color = 9;
  if (c == 254) color = 15;
  return color;
}

}  // namespace

int FrameWidth(const Console& console) {
  int w = console.Width() - 2;
  return w < 78 ? w : 78;
}

Str255 FrameTitle(const Console& console, std::string_view title) {
  Str255 s = Str255("----=[ ") + title + " ]=-";
  int width = FrameWidth(console);
  std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  while (s.size() < w) s += '-';
  return s;
}

void ReportLines::Line(std::string_view text) {
  Str255 s(text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    console_.SetColor(CharColor(s.at(i)));
    console_.Write(s[i]);
  }
  Log(s);  // a no-op while no log is open
  console_.SetColor(7);
  console_.EndLine();
  fatal_.Mirror(s.view());
}

void ReportLines::Plain(std::string_view text) {
  console_.Write(Str255(text).view());
  console_.EndLine();
  fatal_.Mirror(Str255(text).view());
}

void ReportLines::Empty() { console_.EndLine(); }

void ReportLines::Log(std::string_view text) {
  log_.Line(text);
  ReportLogFailure();
}

void ReportLines::LogRaw(std::string_view bytes) {
  log_.Raw(bytes);
  ReportLogFailure();
}

bool ReportLines::FlushLog() {
  log_.Flush();
  ReportLogFailure();
  return !log_.Failed();
}

void ReportLines::CloseLog() {
  log_.Close();
  ReportLogFailure();
}

void ReportLines::ReportLogFailure() {
  if (log_.TakeFailureToReport())
    WriteFailure("Error - Can not write to the log file " + ShownName(log_.name()) + "!");
}

void ReportLines::WriteFailure(std::string_view line) {
  Plain(line);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace varnox
