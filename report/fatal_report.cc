// The fatal report's mirror on standard error, its JSON end, and the missing-file report.
#include "report/fatal_report.h"

#include <cstdint>

#include "report/json_report.h"
#include "report/json_text.h"
#include "report/report_lines.h"
#include "report/shown_name.h"

namespace varnox {

void FatalReport::Begin() {
  on_ = true;
  // A second Begin starts an empty message, so lines from an earlier report never reach the JSON
  // error object.
  message_.clear();
}

void FatalReport::SetJson(std::FILE* json, const Totals* totals) {
  json_ = json;
  totals_ = totals;
}

void FatalReport::NoteMessage(std::string_view text) {
  // Pieces are joined by a single space: noting "a" and then "b" gives "a b", and the first piece
  // gets no leading space.
  if (!message_.empty()) message_ += ' ';
  message_ += text;
}

void FatalReport::Mirror(std::string_view text) {
  // Nothing is mirrored before Begin, and an empty line or a lone bell character reaches neither
  // standard error nor the message.
  if (!on_ || text.empty() || text == "\a") return;
  std::string line(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  // A frame title still goes to standard error, but it is kept out of the message.
  if (line.starts_with("----=[")) return;
  NoteMessage(line);
}

void FatalReport::WriteJson(int code) const {
  if (!on_ || json_ == nullptr) return;
  Totals none;
  // With no totals yet, a default Totals stands in, so the totals object is still written.
  const Totals& t = totals_ != nullptr ? *totals_ : none;
  std::string error = "{\"kind\":\"error\",\"error\":\"fatal\",\"message\":" +
                      JsonString(message_) + ",\"exit_code\":" + std::to_string(code) + "}\n";
  std::string totals = TotalsJson(t, false, code) + "\n";
  std::fputs(error.c_str(), json_);
  std::fputs(totals.c_str(), json_);
  std::fflush(json_);
}

int ReportMissingFile(ReportLines& lines, std::string_view name) {
  Console::Loud loud(lines.console());
  // Begin comes first so that the frame and the file line both reach standard error and the
  // message.
  lines.fatal().Begin();
  lines.Line(lines.Frame("Fatal Error - Aborting"));
  lines.Line(Str255("File: ") + ShownName(name) + " not found or access denied! Please fix any errors!");
  lines.CloseLog();
  return 8;
}

}  // namespace varnox
