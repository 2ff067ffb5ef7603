// Reading the readable sources of the signature files.
#include "tools/sigtool/sig_source.h"

namespace varnox::sigtool {
namespace {

// Empty text gives no lines and a final LF adds no empty line, so "a\r\nb\n" gives "a" and "b"; a
// CR is dropped only before an LF, so a last line with no LF keeps it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Only the first TAB splits a record, so "k\tx\ty" gives key "k" and name "x\ty"; any later line
// with no TAB stops the parse, an empty one included.
bool ParseSigSource(std::string_view text, SigSource* source, std::string* error) {
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() < 2) {
    *error = "a source needs a header line and a version line";
    return false;
  }
  *source = SigSource();
  source->header = std::string(lines[0]);
  source->version = std::string(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::size_t tab = lines[i].find('\t');
    if (tab == std::string_view::npos) {
      *error = "line " + std::to_string(i + 1) + ": no TAB between key and name";
      return false;
    }
    source->records.push_back(
        {std::string(lines[i].substr(0, tab)), std::string(lines[i].substr(tab + 1))});
  }
  return true;
}

std::string WriteSigSource(const SigSource& source) {
  std::string text = source.header + "\n" + source.version + "\n";
  for (const SourceRecord& record : source.records) text += record.key + "\t" + record.name + "\n";
  return text;
}

}  // namespace varnox::sigtool
