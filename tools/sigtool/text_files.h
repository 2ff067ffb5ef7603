// Whole text files and TSV lines for the imports: read, written in one
// rename, split into lines and fields, and the files below a folder.
#ifndef VARNOX_TOOLS_SIGTOOL_TEXT_FILES_H_
#define VARNOX_TOOLS_SIGTOOL_TEXT_FILES_H_

#include <string>
#include <vector>

namespace varnox::sigtool {

// The fields of one TSV line, split at every TAB.
std::vector<std::string> SplitTabs(const std::string& line);
// The whole file; false when it cannot be read.
bool ReadText(const std::string& path, std::string* text);
// Writes path + ".tmp" and renames it over path, so that a failed write
// leaves the old file whole.
bool WriteText(const std::string& path, const std::string& text);
// The lines of a text, each without its LF or CR LF.
std::vector<std::string> Lines(const std::string& text);
// Every regular file below the folder (links not followed), sorted.
std::vector<std::string> FilesBelow(const std::string& dir);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_TEXT_FILES_H_
