// Building virscan.ent from its readable source and dumping it back.
#include "tools/sigtool/ent_build.h"

#include "sigfiles/sig_lines.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"

namespace varnox::sigtool {
namespace {

// The reader keeps only the first 255 bytes of a line.
constexpr std::size_t kMaxLine = 255;

// Converts the readable entry-code source to the virscan.ent file and back. WalkSource reads the
// source one LF-ended line at a time, rejects CR, lines over 255 bytes, malformed NAME TAB HEX
// records, patterns with too few fixed bytes and names EncodeSigName refuses, and hands each
// comment line or parsed record to a visitor. BuildEntFile's visitor writes the header and version
// line, then each comment as it is, or the hex text followed by the encoded name line.
// ParseEntSource's visitor only collects the records. DumpEntFile walks a built file the other way
// and puts each name back before its hex text.
bool IsComment(std::string_view line) { return line.empty() || line[0] == '#'; }

// Walks the source line by line: each comment line as it is, each record
// with its key line and encoded name line. False with a message.
template <typename Visit>
bool WalkSource(std::string_view source, Visit visit, std::string* error) {
  // Counts source lines only for the "line N: " prefix of error messages.
  std::size_t number = 0;
  while (!source.empty()) {
    ++number;
    std::string where = "line " + std::to_string(number) + ": ";
    std::size_t lf = source.find('\n');
    // Every line, the last included, must end in LF; an empty source ends the loop at once and
    // builds a file with only its two opening lines.
    if (lf == std::string_view::npos) {
      *error = where + "the last line has no line end";
      return false;
    }
    std::string_view line = source.substr(0, lf);
    source.remove_prefix(lf + 1);
    if (line.find('\r') != std::string_view::npos) {
      *error = where + "a CR, which the reader takes as part of the line end";
      return false;
    }
    // The length is checked before the comment test, so comment lines are limited to 255 bytes
    // too.
    if (line.size() > kMaxLine) {
      *error = where + "longer than the 255 bytes the reader keeps";
      return false;
    }
    if (IsComment(line)) {
      visit(line, nullptr, std::string_view());
      continue;
    }
    std::size_t tab = line.find('\t');
    // Exactly one TAB per record: "A\tB\tC" is refused, and so is a line with no TAB.
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
      *error = where + "a record is NAME, one TAB, then the 32 bytes";
      return false;
    }
    EntRecord record;
    record.name = std::string(line.substr(0, tab));
    std::string_view hex = line.substr(tab + 1);
    if (record.name.empty()) {
      *error = where + "the name is empty";
      return false;
    }
    if (!ParseEntHex(hex, &record.pattern)) {
      *error = where + "the bytes are not 32 fields of two hex digits or ??, one blank apart";
      return false;
    }
    if (record.pattern.FixedCount() < kMinEntFixedBytes) {
      *error = where + "only " + std::to_string(record.pattern.FixedCount()) +
               " fixed bytes; a record needs at least " + std::to_string(kMinEntFixedBytes);
      return false;
    }
    std::string name_line, problem;
    if (!EncodeSigName(record.name, &name_line, &problem)) {
      *error = where + problem;
      return false;
    }
    // The key line handed on is the hex text exactly as typed in the source, not a reformatted
    // copy, so a dump of the built file gives that text back.
    visit(hex, &record, name_line);
  }
  return true;
}

}  // namespace

bool BuildEntFile(std::string_view source, std::string* bytes, std::string* error) {
  // The built file always begins with the entry-code header line and the version line, which
  // DumpEntFile and Dump check.
  std::string out = std::string(kEntHeader) + "\n" + std::string(kSigVersion) + "\n";
  bool ok = WalkSource(
      source,
      [&out](std::string_view line, const EntRecord* record, std::string_view name_line) {
        out += line;
        out += '\n';
        if (record != nullptr) {
          out += name_line;
          out += '\n';
        }
      },
      error);
  // bytes is replaced only on success, so a failed build leaves the caller's buffer as it was.
  if (ok) *bytes = std::move(out);
  return ok;
}

// Uses the same checks as the build, so any source that builds also parses here, and the other way
// round.
bool ParseEntSource(std::string_view source, std::vector<EntRecord>* records, std::string* error) {
  std::vector<EntRecord> out;
  bool ok = WalkSource(
      source,
      [&out](std::string_view, const EntRecord* record, std::string_view) {
        if (record != nullptr) out.push_back(*record);
      },
      error);
  if (ok) *records = std::move(out);
  return ok;
}

// Rebuilds the line from the parsed pattern through EntHex, so its spacing follows EntHex rather
// than the original text.
std::string EntSourceLine(const EntRecord& record) {
  return record.name + "\t" + EntHex(record.pattern) + "\n";
}

bool DumpEntFile(std::string_view bytes, std::string* source, std::string* error) {
  SigLineReader reader(bytes);
  reader.ReadLine();
  if (!reader.ReadLine().StartsWith(kSigVersion)) {
    *error = "line 2 is not the version line \"" + std::string(kSigVersion) + "\"";
    return false;
  }
  std::string out;
  // number follows the file's lines: it advances once for a comment line and twice for a record,
  // which spans a key line and a name line.
  for (std::size_t number = 3; !reader.AtEnd(); ++number) {
    Str255 line = reader.ReadLine();
    if (IsComment(line.view())) {
      out += line.view();
      out += '\n';
      continue;
    }
    EntPattern pattern;
    Str255 name;
    if (!ParseEntHex(line.view(), &pattern)) {
      *error = "line " + std::to_string(number) + ": the key line is not 32 bytes";
      return false;
    }
    ++number;
    // A key line at the very end with no name line after it is an error, just like a name line
    // that DecodeSigName cannot read.
    if (reader.AtEnd() || !DecodeSigName(reader.ReadLine().view(), &name)) {
      *error = "line " + std::to_string(number) + ": the name line is missing or not hex";
      return false;
    }
    // Writes the record back in source order, name then TAB then key line, the reverse of the
    // built file.
    out += name.view();
    out += '\t';
    out += line.view();
    out += '\n';
  }
  *source = std::move(out);
  return true;
}

}  // namespace varnox::sigtool
