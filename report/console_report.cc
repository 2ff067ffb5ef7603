// The console-and-log report: progress, finding lines, disposals, and the statistics at the end.
#include "report/console_report.h"

#include <cerrno>
#include <cstring>

#include "report/shown_name.h"
#include "report/signature_fatal.h"
#include "report/statistics.h"
#include "text/text.h"

namespace varnox {

// The name as progress; the next file's progress overwrites it. Off a
// terminal nothing is written: a report in a file or a pipe holds whole
// lines only.
void ConsoleReporter::ShowProgress(const std::string& scan_path) {
  Console& console = lines_.console();
  if (!console.OutputIsTerminal()) return;
  console.Write(ShortenPath(ShownName(scan_path), 77).view());
  console.Write("  ");
  console.ClearToEol();
  console.Write('\r');
  console.FlushIfTerminal();
}

void ConsoleReporter::FileStarted(const std::string& path, std::int64_t) { ShowProgress(path); }

void ConsoleReporter::FileVerdict(const std::string& path, std::int64_t, const ScanVerdict& verdict,
                                  const Disposal& disposal) {
  Console& console = lines_.console();
  if (verdict.fatal != SigFatal::kNone) {
    Console::Loud loud(console);
    lines_.fatal().Begin();
    WriteSignatureFatalFrame(lines_, SigFatalMessage(verdict.fatal, verdict.fatal_extension),
                             verdict.fatal_file != nullptr ? *verdict.fatal_file : "");
    return;
  }
  // The shown name is made only for a line that shows it: a clean file
  // without -logall costs no copy of its name.
  if (verdict.not_examined != 0) {
    NotExaminedLine(ShownName(path),
                    "Not examined: " + std::string(std::strerror(verdict.not_examined)));
    return;
  }
  const MemberVerdict* cause = verdict.ErasingMember();
  if (verdict.IsFinding()) {
    FindingLine(ShownName(path), verdict.text);
    if (cause == nullptr) DisposalLines(path, disposal, nullptr);
  } else if (options_.log_all && WhollyClean(verdict)) {
    // Only a file that is clean with all its members is called so.
    lines_.Log(ShownName(path) + "\t- OK? -");
  }
  // Each member after the file's own line, as a file of its own would be.
  for (const MemberVerdict& m : verdict.members) {
    const std::string member = ShownMemberName(path, m.member);
    if (!m.not_examined.empty())
      NotExaminedLine(member, "Not examined: " + m.not_examined);
    else if (m.IsFinding())
      FindingLine(member, m.text);
    else if (options_.log_all)
      lines_.Log(member + "\t- OK? -");
  }
  if (cause != nullptr) DisposalLines(path, disposal, cause);
}

// The name padded to its column, then the verdict: a finding and what
// became of it survive -quiet.
void ConsoleReporter::FindingLine(const std::string& shown, const Str255& text) {
  Console& console = lines_.console();
  Console::Loud loud(console);
  console.SetColor(15);
  console.Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console.ClearToEol();
  if (options_.log) lines_.Log(shown + "\t" + text.str());
  console.SetColor(12);
  console.Write(text.view());
  console.EndLine();
  console.SetColor(7);
  console.ClearToEol();
}

// What -del or -move did to the file on disk; when a member's finding
// made it act, one more line names that member, where the line before it
// went (an erasure is logged only).
void ConsoleReporter::DisposalLines(const std::string& path, const Disposal& disposal,
                                    const MemberVerdict* cause) {
  Console::Loud loud(lines_.console());
  const std::string shown = ShownName(path);
  bool log_only = false;
  switch (disposal.kind) {
    case DisposalKind::kNone:
      return;
    case DisposalKind::kOutsideTree:
      lines_.Line(" Not removed, it lies outside the scanned tree: " + shown);
      break;
    case DisposalKind::kNotExamined:
      lines_.Line(" Not removed, it is no longer the file that was examined: " + shown);
      break;
    case DisposalKind::kRemoved:
      if (options_.log) lines_.Log(" Removed: " + shown);
      log_only = true;
      break;
    case DisposalKind::kRemoveFailed:
      if (options_.log) lines_.Log(" ERROR: Can not remove: " + shown);
      log_only = true;
      break;
    case DisposalKind::kMoved:
      lines_.Line(" Moved to quarantine: " + ShownName(disposal.target));
      break;
    case DisposalKind::kMoveFailed:
      lines_.Line(" ERROR: Can not move to quarantine: " + shown);
      break;
    case DisposalKind::kThroughLink:
      lines_.Line(" Not removed, its path passes through a link: " + shown);
      break;
  }
  if (cause == nullptr) return;
  const std::string line = " Found in its member: " + ShownMemberName(path, cause->member);
  if (!log_only) lines_.Line(line);
  else if (options_.log) lines_.Log(line);
}

void ConsoleReporter::FileSkipped(const std::string& path, std::int64_t, SkipReason reason) {
  if (!options_.log_all) return;
  lines_.Log(ShownName(path) + (reason == SkipReason::kExcluded ? "\t- excluded -" : "\t- too large -"));
}

// A file, directory or member that could not be examined: never a clean
// one. The line has the form of a finding's, the reason where the verdict
// would be.
void ConsoleReporter::NotExaminedLine(const std::string& shown, const std::string& text) {
  Console& console = lines_.console();
  Console::Loud loud(console);
  console.SetColor(15);
  console.Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console.ClearToEol();
  if (options_.log) lines_.Log(shown + "\t" + text);
  console.SetColor(14);
  console.Write(Str255(text).view());
  console.EndLine();
  console.SetColor(7);
  console.ClearToEol();
}

void ConsoleReporter::WalkFailed(WalkError error, const std::string& path, int error_number) {
  switch (error) {
    case WalkError::kPathTooLong:
      lines_.console().ClearToEol();
      lines_.Line("Error - Path to long: " + ShownName(path));
      return;
    case WalkError::kCannotEnter:
      if (options_.chdir_errors) lines_.Line("Error - Can not chdir to " + ShownName(path) + "!");
      NotExaminedLine(ShownName(path),
                      "Not examined: " + std::string(std::strerror(error_number != 0 ? error_number : EACCES)));
      return;
    case WalkError::kListEntry:
      lines_.Plain("/List - Error: File problem with: " + ShownName(path));
      return;
  }
}

void ConsoleReporter::Finished(const Totals& totals, const RunEnd& end) {
  WriteStatistics(lines_, totals, end.stopped, end.by_signal);
}

}  // namespace varnox
