// Whole text files and TSV lines for the imports.
#include "tools/sigtool/text_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnox::sigtool {

namespace fs = std::filesystem;

// Every TAB ends a field, so n TABs give n + 1 fields: "a\t\tb" gives "a", "" and "b", and an
// empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    std::size_t tab = line.find('\t', from);
    // On the last field tab is npos, so tab - from is huge and substr takes the rest of the line.
    fields.push_back(line.substr(from, tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  // Only a bad input stream counts as failure; an empty file gives empty text and true.
  return !in.bad();
}

bool WriteText(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  {
    // The stream is closed at the end of this block, before the rename moves the file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())).flush())
      return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The CR is dropped even on a last line that has no LF after it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // is_regular_file follows links, so the symlink test is what leaves out links to regular
    // files.
    if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace varnox::sigtool
