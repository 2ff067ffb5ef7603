// The statistics block: counts, shares of the checked files, and the time taken.
#include "report/statistics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "report/clock.h"
#include "text/text.h"

namespace varnox {
namespace {

// Right-aligns FormatNum's text in ten columns: a five-character result gets five leading spaces,
// and a result of ten or more characters gets none and is not cut.
Str255 PadLeft10(std::int64_t n) {
  Str255 s = FormatNum(n);
  Str255 r;
  for (std::size_t i = s.size(); i < 10; ++i) r += ' ';
  return r + s;
}

// For these non-negative counts, a whole under 1 means zero, so "0.0" is returned without
// dividing; otherwise one decimal place, e.g. 3 of 8 gives "37.5".
Str255 Percent(double part, double whole) {
  if (whole < 1) return Str255("0.0");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3.1f", part / whole * 100.0);
  return Str255(buf);
}

}  // namespace

void WriteStatistics(ReportLines& lines, const Totals& run, bool stopped, bool by_signal) {
  lines.console().ClearToEol();
  lines.Empty();
  lines.Line(lines.Frame("Statistics"));
  lines.Empty();
  // The byte total is a double; dividing by 1048576 and truncating gives whole mebibytes, e.g.
  // 3,500,000 bytes shows as 3 MB.
  std::int64_t mb = static_cast<std::int64_t>(std::trunc(run.bytes_scanned / 1048576.0));
  lines.Line(Str255("| Files checked ............................ ") + PadLeft10(run.files_checked) +
             "  " + FormatNum(mb) + " MB");
  lines.Line(Str255("| Suspicious files ......................... ") + PadLeft10(run.files_found) +
             "         (" + Percent(run.files_found, run.files_checked) + "%)");
  // This share is of the files found, not of the files checked: 2 removed out of 4 found shows
  // 50.0%.
  lines.Line(Str255("| Files cleaned/killed ..................... ") + PadLeft10(run.files_removed) +
             "         (" + Percent(run.files_removed, run.files_found) + "%)");
  if (run.files_skipped > 0)
    lines.Line(Str255("| Files excluded/skipped ................... ") + PadLeft10(run.files_skipped));
  if (run.files_not_examined > 0)
    lines.Line(Str255("| Files not examined ....................... ") +
               PadLeft10(run.files_not_examined));
  // Members are no files on disk: counted apart, and shown only for a run
  // that opened containers.
  if (run.members_checked > 0)
    lines.Line(Str255("| Archive members checked .................. ") + PadLeft10(run.members_checked));
  if (run.members_not_examined > 0)
    lines.Line(Str255("| Archive members not examined ............. ") +
               PadLeft10(run.members_not_examined));
  lines.Line(Str255("| Scanning time needed .....................   ") +
             ElapsedText(run.elapsed_time) + "  hh:mm:ss (CPU)");
  lines.Empty();
  // by_signal changes the wording only when stopped is set; by_signal alone prints no stop line.
  if (stopped && by_signal)
    lines.Line("| Scan stopped by a key press or Ctrl-C: not every file was examined.");
  else if (stopped)
    lines.Line("| Scan stopped by a key press: not every file was examined.");
  lines.Line(lines.Frame("Scanning finished! Have a virus free time!"));
}

}  // namespace varnox
