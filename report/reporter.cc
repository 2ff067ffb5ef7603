// The scan's receiver and the console-and-log and JSON-lines report formats.
#include "report/reporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/console.h"
#include "report/json_text.h"
#include "report/report.h"
#include "text/text.h"
#include "report/signature_fatal.h"

namespace varnox {
namespace {

// The name as progress; the next file's progress overwrites it. Off a
// terminal nothing is written: a report in a file or a pipe holds whole
// lines only.
void ShowProgress(const std::string& scan_path) {
  // Progress is skipped off a terminal because the next file would have to overwrite it in place,
  // and a file or pipe holds whole lines only.
  if (!console::OutputIsTerminal()) return;
  // The name is escaped before it is shortened, so the cut tail never starts inside a multi-byte
  // character or inside an escape.
  console::Write(ShortenPath(ShownName(scan_path), 77).view());
  // The two spaces and the clear to end of line wipe what a longer previous name left behind. The
  // carriage return brings the cursor back to the line's start, so the next progress or report
  // line writes over this one.
  console::Write("  ");
  console::ClearToEol();
  console::Write('\r');
  console::FlushIfTerminal();
}

const char* EngineName(Engine engine) {
  switch (engine) {
    case Engine::kNone: return "none";
    case Engine::kTrojanTable: return "trojan-table";
    case Engine::kTrojanSignature: return "trojan-signature";
    case Engine::kIrc: return "irc";
    case Engine::kScript: return "script";
    case Engine::kHeader: return "header";
    case Engine::kEntryCode: return "entry-code";
  }
  // Reached only when `engine` holds a value outside the listed enumerators; the JSON field then
  // reads "none".
  return "none";
}

const char* DisposalName(DisposalKind kind) {
  switch (kind) {
    case DisposalKind::kNone: return "none";
    case DisposalKind::kRemoved: return "removed";
    case DisposalKind::kRemoveFailed: return "remove-failed";
    case DisposalKind::kOutsideTree: return "kept-outside-tree";
    // A finding whose file changed after it was examined is reported as "kept-changed", matching
    // the console's "no longer the file that was examined".
    case DisposalKind::kNotExamined: return "kept-changed";
    case DisposalKind::kMoved: return "moved";
    case DisposalKind::kMoveFailed: return "move-failed";
    case DisposalKind::kThroughLink: return "kept-link";
  }
  return "none";
}

// The "path" field, and "path_base64" when the bytes are not UTF-8: a JSON
// string cannot carry them exactly.
std::string PathFields(const std::string& path) {
  std::string s = "\"path\":" + JsonString(path);
  // "path" is always present. A reader finds the exact bytes in "path_base64" only when the name
  // is not valid UTF-8.
  if (!IsValidUtf8(path)) s += ",\"path_base64\":\"" + Base64(path) + "\"";
  return s;
}

}  // namespace

void ScanReport::FileStarted(const std::string& path, std::int64_t size) {
  // A file counts as checked when it starts, so one that later ends fatal or not examined is still
  // in the checked total.
  totals_.FilesChecked += 1;
  totals_.BytesScanned += static_cast<double>(size);
  for (Reporter* r : reporters_) r->FileStarted(path, size);
}

void ScanReport::FileVerdict(const std::string& path, std::int64_t size,
                             const ScanVerdict& verdict, std::string_view tree_root) {
  // `disposal` stays default-constructed for anything that is not a non-fatal finding, and every
  // reporter receives it as it is.
  Disposal disposal;
  if (verdict.not_examined != 0) totals_.FilesNotExamined += 1;
  // A fatal verdict is never counted as found and never disposed of, even if it would pass as a
  // finding.
  if (verdict.fatal == SigFatal::kNone && verdict.IsFinding()) {
    totals_.FilesFound += 1;
    disposal = disposer_.Dispose(path, verdict, tree_root);
    // Only a removal or a move counts as removed; a failed or refused disposal counts as found
    // only. That lowers the removed/found percentage in the statistics.
    if (disposal.kind == DisposalKind::kRemoved || disposal.kind == DisposalKind::kMoved)
      totals_.FilesRemoved += 1;
  }
  // Disposal happens once, before any reporter runs, so the count of reporters never changes what
  // is done to the file.
  for (Reporter* r : reporters_) r->FileVerdict(path, size, verdict, disposal);
}

void ScanReport::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  totals_.FilesSkipped += 1;
  for (Reporter* r : reporters_) r->FileSkipped(path, size, reason);
}

void ScanReport::WalkFailed(WalkError error, const std::string& path, int error_number) {
  // Only a directory that could not be entered adds to "not examined"; a too-long path or a list
  // entry does not.
  if (error == WalkError::kCannotEnter) totals_.FilesNotExamined += 1;
  for (Reporter* r : reporters_) r->WalkFailed(error, path, error_number);
}

void ScanReport::Finished(const RunEnd& end) {
  for (Reporter* r : reporters_) r->Finished(totals_, end);
}

void ConsoleReporter::FileStarted(const std::string& path, std::int64_t) { ShowProgress(path); }

void ConsoleReporter::FileVerdict(const std::string& path, std::int64_t, const ScanVerdict& verdict,
                                  const Disposal& disposal) {
  // A fatal verdict stays loud under -quiet, and it begins the fatal report before the frame is
  // written. That way the frame's lines reach standard error and make up the message that the JSON
  // report ends with.
  if (verdict.fatal != SigFatal::kNone) {
    console::Loud loud;
    BeginFatalReport();
    WriteSignatureFatalFrame(SigFatalMessage(verdict.fatal, verdict.fatal_extension),
                             verdict.fatal_file != nullptr ? *verdict.fatal_file : "");
    return;
  }
  // The name is escaped once, so the console and the log carry the same escapes. The log gets it
  // unshortened.
  const std::string shown = ShownName(path);
  if (verdict.not_examined != 0) {
    NotExaminedLine(shown, verdict.not_examined);
    return;
  }
  if (!verdict.IsFinding()) {
    // A clean file never reaches the console; with `log_all` it goes to the log alone.
    if (options_.log_all) LogLine(shown + "\t- OK? -");
    return;
  }
  console::Loud loud;  // a finding and what became of it survive -quiet
  console::SetColor(15);
  // Cutting the name to 45 characters before padding it keeps the verdict text starting in one
  // column.
  console::Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console::ClearToEol();
  if (options_.log) LogLine(shown + "\t" + verdict.text.str());
  console::SetColor(12);
  console::Write(verdict.text.view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
  // Removal results go only to the log, and only with `options_.log`. The other outcomes pass
  // through `WriteLine`, which shows them and also logs them whenever a log is open.
  switch (disposal.kind) {
    case DisposalKind::kNone:
      return;
    case DisposalKind::kOutsideTree:
      WriteLine(" Not removed, it lies outside the scanned tree: " + shown);
      return;
    case DisposalKind::kNotExamined:
      WriteLine(" Not removed, it is no longer the file that was examined: " + shown);
      return;
    case DisposalKind::kRemoved:
      if (options_.log) LogLine(" Removed: " + shown);
      return;
    case DisposalKind::kRemoveFailed:
      if (options_.log) LogLine(" ERROR: Can not remove: " + shown);
      return;
    case DisposalKind::kMoved:
      WriteLine(" Moved to quarantine: " + ShownName(disposal.target));
      return;
    case DisposalKind::kMoveFailed:
      WriteLine(" ERROR: Can not move to quarantine: " + shown);
      return;
    case DisposalKind::kThroughLink:
      WriteLine(" Not removed, its path passes through a link: " + shown);
      return;
  }
}

void ConsoleReporter::FileSkipped(const std::string& path, std::int64_t, SkipReason reason) {
  if (!options_.log_all) return;
  // Any reason other than `kExcluded` is written as too large.
  LogLine(ShownName(path) + (reason == SkipReason::kExcluded ? "\t- excluded -" : "\t- too large -"));
}

// A file or directory that could not be examined: never a clean one. The
// line has the form of a finding's, the reason where the verdict would be.
void ConsoleReporter::NotExaminedLine(const std::string& shown, int error_number) {
  const std::string text = "Not examined: " + std::string(std::strerror(error_number));
  console::Loud loud;
  console::SetColor(15);
  console::Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console::ClearToEol();
  if (options_.log) LogLine(shown + "\t" + text);
  // Colour 14 instead of the finding's 12 keeps "not examined" apart from a verdict.
  console::SetColor(14);
  console::Write(Str255(text).view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
}

void ConsoleReporter::WalkFailed(WalkError error, const std::string& path, int error_number) {
  switch (error) {
    case WalkError::kPathTooLong:
      // Clearing first erases the progress line this error would otherwise share.
      console::ClearToEol();
      WriteLine("Error - Path to long: " + ShownName(path));
      return;
    case WalkError::kCannotEnter:
      if (options_.chdir_errors) WriteLine("Error - Can not chdir to " + ShownName(path) + "!");
      // An error number of 0 is replaced by `EACCES`, so the reason is never the text for no
      // error. The line is written whether or not `chdir_errors` is set.
      NotExaminedLine(ShownName(path), error_number != 0 ? error_number : EACCES);
      return;
    case WalkError::kListEntry:
      // `PlainLine` keeps this error off the log.
      PlainLine("/List - Error: File problem with: " + ShownName(path));
      return;
  }
}

void ConsoleReporter::Finished(const Totals& totals, const RunEnd& end) {
  PrintStatistics(totals, end.stopped, end.by_signal);
}

void JsonReporter::Line(const std::string& object) {
  // After the first failure nothing more is written, so the failure is reported only once.
  if (failed_) return;
  // Each line is whole when it leaves: a reader of a pipe sees findings as
  // they come, and a fatal end loses nothing written before it.
  bool ok = std::fwrite(object.data(), 1, object.size(), out_) == object.size();
  // Each step runs even after an earlier one failed, and `ok` keeps any failure.
  ok = std::fputc('\n', out_) != EOF && ok;
  ok = std::fflush(out_) == 0 && ok;
  if (!ok) NoteFailure();
}

void JsonReporter::NoteFailure() {
  failed_ = true;
  // An empty `json_name` means the report goes to standard output.
  ReportWriteFailure(options_.json_name.empty()
                         ? std::string("Error - Can not write the JSON report to standard output!")
                         : "Error - Can not write to the JSON file " + ShownName(options_.json_name) +
                               "!");
}

void JsonReporter::FileVerdict(const std::string& path, std::int64_t size,
                               const ScanVerdict& verdict, const Disposal& disposal) {
  std::string o = "{\"kind\":";
  // A fatal error object carries only the path and the message, with no size or action.
  if (verdict.fatal != SigFatal::kNone) {
    o += "\"error\"," + PathFields(path) + ",\"error\":" +
         JsonString(SigFatalMessage(verdict.fatal, verdict.fatal_extension));
    Line(o + "}");
    return;
  }
  // Written whether or not `log_all` is set.
  if (verdict.not_examined != 0) {
    // Always written: a file not examined must never pass for a clean one.
    Line(o + "\"error\"," + PathFields(path) + ",\"error\":\"not-examined\",\"reason\":" +
         JsonString(std::strerror(verdict.not_examined)) + ",\"size\":" + std::to_string(size) + "}");
    return;
  }
  if (!verdict.IsFinding()) {
    if (!options_.log_all) return;
    o += "\"clean\"," + PathFields(path) + ",\"size\":" + std::to_string(size);
    Line(o + "}");
    return;
  }
  // Note is tested first. A non-note verdict reading "Suspect: ..." becomes "suspect", and any
  // other verdict becomes "finding".
  const char* kind = verdict.IsNote()                              ? "note"
                     : verdict.text.view().starts_with("Suspect: ") ? "suspect"
                                                                    : "finding";
  o += std::string("\"") + kind + "\"," + PathFields(path) + ",\"verdict\":" +
       JsonString(verdict.text.view()) + ",\"engine\":\"" + EngineName(verdict.engine) +
       "\",\"size\":" + std::to_string(size) + ",\"action\":\"" + DisposalName(disposal.kind) +
       "\"";
  // "moved_to" appears only for a successful move, with the same base64 companion rule as the
  // path.
  if (disposal.kind == DisposalKind::kMoved) {
    o += ",\"moved_to\":" + JsonString(disposal.target);
    if (!IsValidUtf8(disposal.target)) o += ",\"moved_to_base64\":\"" + Base64(disposal.target) + "\"";
  }
  Line(o + "}");
}

void JsonReporter::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  if (!options_.log_all) return;
  Line("{\"kind\":\"skipped\"," + PathFields(path) + ",\"size\":" + std::to_string(size) +
       ",\"reason\":\"" + (reason == SkipReason::kExcluded ? "excluded" : "too-large") + "\"}");
}

void JsonReporter::WalkFailed(WalkError error, const std::string& path, int error_number) {
  // "Not examined" is written before the `log_all` test, so a directory that cannot be entered is
  // always reported.
  if (error == WalkError::kCannotEnter) {
    Line("{\"kind\":\"error\"," + PathFields(path) +
         ",\"error\":\"not-examined\",\"reason\":" +
         JsonString(std::strerror(error_number != 0 ? error_number : EACCES)) + "}");
    return;
  }
  if (!options_.log_all) return;
  const char* what = error == WalkError::kPathTooLong   ? "path-too-long"
                     : error == WalkError::kCannotEnter ? "cannot-enter"
                                                        : "list-entry-not-found";
  Line("{\"kind\":\"error\"," + PathFields(path) + ",\"error\":\"" + what + "\"}");
}

void JsonReporter::Finished(const Totals& totals, const RunEnd& end) {
  // BytesScanned starts at 1 for the statistics' sake; the bytes are one less.
  std::int64_t bytes = static_cast<std::int64_t>(totals.BytesScanned) - 1;
  // The byte count is clamped at zero. For example, a `BytesScanned` of 81 gives 80, and anything
  // below 1 gives 0.
  Line("{\"kind\":\"totals\",\"checked\":" + std::to_string(totals.FilesChecked) +
       ",\"found\":" + std::to_string(totals.FilesFound) +
       ",\"removed\":" + std::to_string(totals.FilesRemoved) +
       ",\"skipped\":" + std::to_string(totals.FilesSkipped) +
       ",\"not_examined\":" + std::to_string(totals.FilesNotExamined) + ",\"bytes\":" +
       std::to_string(bytes < 0 ? 0 : bytes) + ",\"stopped\":" + (end.stopped ? "true" : "false") +
       ",\"exit_code\":" + std::to_string(end.exit_code) + "}");
}

}  // namespace varnox
