// Writing signature files from readable sources.
#include "tools/sigtool/sig_build.h"

#include "sigfiles/sig_lines.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox::sigtool {
namespace {

// The reader keeps only the first 255 bytes of a line.
constexpr std::size_t kMaxLine = 255;

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The fallback "" covers values outside the three enumerators.
std::string_view TypeName(SigType type) {
  switch (type) {
    case SigType::kWsm: return "wsm";
    case SigType::kIrc: return "irc";
    case SigType::kTrj: return "trj";
  }
  return "";
}

}  // namespace

// The match is exact and case-sensitive, and *type is left untouched when nothing matches.
bool ParseSigType(std::string_view text, SigType* type) {
  for (SigType t : {SigType::kWsm, SigType::kIrc, SigType::kTrj}) {
    if (text == TypeName(t)) {
      *type = t;
      return true;
    }
  }
  return false;
}

// When there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the base.
// The last extension is tried first, then the text before the first dot. "virscan.trj" matches on
// "trj". "trj.src" fails on "src" and then matches on "trj".
bool SigTypeFromName(std::string_view path, SigType* type) {
  std::string_view base = path.substr(path.rfind('/') + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && ParseSigType(base.substr(dot + 1), type)) return true;
  return ParseSigType(base.substr(0, base.find('.')), type);
}

// The checks shared by every type run first, in order. An empty result means the key is
// acceptable; irc keys get only the shared checks.
std::string KeyProblem(SigType type, std::string_view key) {
  if (key.empty()) return "the key is empty";
  if (key.size() > kMaxLine)
    return "the key has " + std::to_string(key.size()) + " bytes; a search text has at most 255";
  if (key.back() == '\r') return "the key ends in a CR, which the reader takes as part of the line end";
  switch (type) {
    case SigType::kTrj:
      if (key.size() != 64) return "a trojan key is exactly 64 hex digits (the first 32 bytes)";
      for (char c : key)
        if (!IsUpperHex(c)) return "a trojan key holds only the digits 0-9 and A-F (upper case)";
      break;
    case SigType::kWsm:
      // The script scanner looks nothing up without a "//" after the first
      // byte, unless its text is 254 bytes or longer.
      if (!WsmSearchTextUsable(key))
        return "a wsm key needs \"//\" after its first character, or 254 bytes or more";
      break;
    case SigType::kIrc:
      break;
  }
  return std::string();
}

// Writes the header and version lines, then each record as a key line followed by its encoded name
// line. Records are checked in order, and the first problem stops the build. *bytes is assigned
// only on success.
bool BuildSigFile(const SigSource& source, SigType type, std::string* bytes, std::string* error) {
  if (source.header.size() > kMaxLine) {
    *error = "line 1: the header is longer than 255 bytes";
    return false;
  }
  if (source.version.size() > kMaxLine || source.version.substr(0, kSigVersion.size()) != kSigVersion) {
    *error = "line 2: the version line must begin with \"" + std::string(kSigVersion) +
             "\" and hold at most 255 bytes";
    return false;
  }
  // Only trojan files have a record limit.
  if (type == SigType::kTrj && source.records.size() > kMaxTrojanSignatures) {
    *error = "a trojan file holds at most " + std::to_string(kMaxTrojanSignatures) + " signatures";
    return false;
  }
  std::string out = source.header + "\n" + source.version + "\n";
  for (std::size_t i = 0; i < source.records.size(); ++i) {
    const SourceRecord& record = source.records[i];
    std::string where = "line " + std::to_string(i + 3) + ": ";
    std::string problem = KeyProblem(type, record.key);
    if (!problem.empty()) {
      *error = where + problem;
      return false;
    }
    std::string line;
    if (!EncodeSigName(record.name, &line, &problem)) {
      *error = where + problem;
      return false;
    }
    out += record.key + "\n" + line + "\n";
  }
  *bytes = std::move(out);
  return true;
}

// *source is reset first, so a failure leaves the records read up to that point. The header is not
// checked. Records are read as key and name pairs until the reader is at its end.
bool DumpSigFile(std::string_view bytes, SigSource* source, std::string* error) {
  SigLineReader reader(bytes);
  *source = SigSource();
  source->header = reader.ReadLine().str();
  source->version = reader.ReadLine().str();
  if (source->version.substr(0, kSigVersion.size()) != kSigVersion) {
    *error = "line 2 is not the version line \"" + std::string(kSigVersion) + "\"";
    return false;
  }
  for (std::size_t line = 3; !reader.AtEnd(); line += 2) {
    SourceRecord record;
    record.key = reader.ReadLine().str();
    Str255 name;
    if (!DecodeSigName(reader.ReadLine(), &name)) {
      *error = "line " + std::to_string(line + 1) + ": the name line is not hex";
      return false;
    }
    // The TAB check follows the name decode, so a bad name line is reported first.
    if (record.key.find('\t') != std::string::npos) {
      *error = "line " + std::to_string(line) + ": the key holds a TAB, which a source cannot show";
      return false;
    }
    record.name = name.str();
    source->records.push_back(std::move(record));
  }
  return true;
}

}  // namespace varnox::sigtool
