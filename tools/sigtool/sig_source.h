// The readable source of a signature file: line 1 the header text, line 2
// the version line, then one record a line: key, a TAB, plain name.
#ifndef VARNOX_TOOLS_SIGTOOL_SIG_SOURCE_H_
#define VARNOX_TOOLS_SIGTOOL_SIG_SOURCE_H_

#include <string>
#include <string_view>
#include <vector>

namespace varnox::sigtool {

struct SourceRecord {
  std::string key;
  std::string name;
};

struct SigSource {
  std::string header;
  std::string version;
  std::vector<SourceRecord> records;
};

// Lines end at LF (a CR before it is dropped). The key is everything before
// the first TAB, the name everything after it. False with a message naming
// the line when the text is not a source.
bool ParseSigSource(std::string_view text, SigSource* source, std::string* error);

// The source text, LF line ends; ParseSigSource reads it back unchanged.
std::string WriteSigSource(const SigSource& source);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_SIG_SOURCE_H_
