// The JSON-lines report: one object per finding, error or (under -logall) file, then the totals.
#include "report/json_report.h"

#include <cerrno>
#include <cstring>

#include "report/json_text.h"
#include "report/shown_name.h"
#include "text/text.h"

namespace varnox {
namespace {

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
  return "none";
}

const char* DisposalName(DisposalKind kind) {
  switch (kind) {
    case DisposalKind::kNone: return "none";
    case DisposalKind::kRemoved: return "removed";
    case DisposalKind::kRemoveFailed: return "remove-failed";
    case DisposalKind::kOutsideTree: return "kept-outside-tree";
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
  if (!IsValidUtf8(path)) s += ",\"path_base64\":\"" + Base64(path) + "\"";
  return s;
}

const char* FindingKind(const Str255& verdict) {
  return verdict.view().starts_with("Note: ")     ? "note"
         : verdict.view().starts_with("Suspect: ") ? "suspect"
                                                   : "finding";
}

// "member", and "member_base64" when its bytes are not UTF-8; nothing for
// the container itself (an empty member path).
std::string MemberFields(const std::string& member) {
  if (member.empty()) return "";
  std::string s = ",\"member\":" + JsonString(member);
  if (!IsValidUtf8(member)) s += ",\"member_base64\":\"" + Base64(member) + "\"";
  return s;
}

// What became of the file on disk: every object of a finding in it carries
// the action, and "cause_member" names the member whose finding made
// -del or -move act on the whole file.
std::string ActionFields(const Disposal& disposal, const MemberVerdict* cause) {
  std::string s = ",\"action\":\"" + std::string(DisposalName(disposal.kind)) + "\"";
  if (disposal.kind == DisposalKind::kMoved) {
    s += ",\"moved_to\":" + JsonString(disposal.target);
    if (!IsValidUtf8(disposal.target)) s += ",\"moved_to_base64\":\"" + Base64(disposal.target) + "\"";
  }
  if (cause != nullptr && disposal.kind != DisposalKind::kNone) {
    s += ",\"cause_member\":" + JsonString(cause->member);
    if (!IsValidUtf8(cause->member)) s += ",\"cause_member_base64\":\"" + Base64(cause->member) + "\"";
  }
  return s;
}

}  // namespace

void JsonReporter::Line(const std::string& object) {
  if (failed_) return;
  // Each line is whole when it leaves: a reader of a pipe sees findings as
  // they come, and a fatal end loses nothing written before it.
  bool ok = std::fwrite(object.data(), 1, object.size(), out_) == object.size();
  ok = std::fputc('\n', out_) != EOF && ok;
  ok = std::fflush(out_) == 0 && ok;
  if (!ok) NoteFailure();
}

void JsonReporter::NoteFailure() {
  failed_ = true;
  lines_.WriteFailure(options_.json_name.empty()
                         ? std::string("Error - Can not write the JSON report to standard output!")
                         : "Error - Can not write to the JSON file " + ShownName(options_.json_name) +
                               "!");
}

void JsonReporter::FileVerdict(const std::string& path, std::int64_t size,
                               const ScanVerdict& verdict, const Disposal& disposal) {
  std::string o = "{\"kind\":";
  if (verdict.fatal != SigFatal::kNone) {
    o += "\"error\"," + PathFields(path) + ",\"error\":" +
         JsonString(SigFatalMessage(verdict.fatal, verdict.fatal_extension));
    Line(o + "}");
    return;
  }
  if (verdict.not_examined != 0) {
    // Always written: a file not examined must never pass for a clean one.
    Line(o + "\"error\"," + PathFields(path) + ",\"error\":\"not-examined\",\"reason\":" +
         JsonString(std::strerror(verdict.not_examined)) + ",\"size\":" + std::to_string(size) + "}");
    return;
  }
  const MemberVerdict* cause = verdict.ErasingMember();
  if (verdict.IsFinding()) {
    o += std::string("\"") + FindingKind(verdict.text) + "\"," + PathFields(path) + ",\"verdict\":" +
         JsonString(verdict.text.view()) + ",\"engine\":\"" + EngineName(verdict.engine) +
         "\",\"size\":" + std::to_string(size) + ActionFields(disposal, cause);
    Line(o + "}");
  } else if (options_.log_all && WhollyClean(verdict)) {
    o += "\"clean\"," + PathFields(path) + ",\"size\":" + std::to_string(size);
    Line(o + "}");
  }
  // One object per member that a file would get one for; "path" stays the
  // file on disk (what an action acts on), "member" says where inside it.
  for (const MemberVerdict& m : verdict.members) {
    std::string fields = PathFields(path) + MemberFields(m.member);
    if (!m.not_examined.empty()) {
      Line("{\"kind\":\"error\"," + fields + ",\"error\":\"not-examined\",\"reason\":" +
           JsonString(m.not_examined) + "}");
    } else if (m.IsFinding()) {
      Line(std::string("{\"kind\":\"") + FindingKind(m.text) + "\"," + fields + ",\"verdict\":" +
           JsonString(m.text.view()) + ",\"engine\":\"" + EngineName(m.engine) + "\"" +
           ActionFields(disposal, cause) + "}");
    } else if (options_.log_all) {
      Line("{\"kind\":\"clean\"," + fields + "}");
    }
  }
}

void JsonReporter::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  if (!options_.log_all) return;
  Line("{\"kind\":\"skipped\"," + PathFields(path) + ",\"size\":" + std::to_string(size) +
       ",\"reason\":\"" + (reason == SkipReason::kExcluded ? "excluded" : "too-large") + "\"}");
}

void JsonReporter::WalkFailed(WalkError error, const std::string& path, int error_number) {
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
  Line(TotalsJson(totals, end.stopped, end.exit_code));
}

std::string TotalsJson(const Totals& totals, bool stopped, int exit_code) {
  // bytes_scanned starts at 1 for the statistics' sake; the bytes are one less.
  std::int64_t bytes = static_cast<std::int64_t>(totals.bytes_scanned) - 1;
  std::string members;
  if (totals.members_checked > 0 || totals.members_not_examined > 0)
    members = ",\"members_checked\":" + std::to_string(totals.members_checked) +
              ",\"members_not_examined\":" + std::to_string(totals.members_not_examined);
  return "{\"kind\":\"totals\",\"checked\":" + std::to_string(totals.files_checked) +
         ",\"found\":" + std::to_string(totals.files_found) +
         ",\"removed\":" + std::to_string(totals.files_removed) +
         ",\"skipped\":" + std::to_string(totals.files_skipped) +
         ",\"not_examined\":" + std::to_string(totals.files_not_examined) + members +
         ",\"bytes\":" + std::to_string(bytes < 0 ? 0 : bytes) +
         ",\"stopped\":" + (stopped ? "true" : "false") + ",\"exit_code\":" + std::to_string(exit_code) + "}";
}

}  // namespace varnox
