// What the trojan engines see of a sample file.
#ifndef VARNOX_TOOLS_SIGTOOL_SAMPLE_FILE_H_
#define VARNOX_TOOLS_SIGTOOL_SAMPLE_FILE_H_

#include <cstdint>
#include <string>

#include "text/bounded_string.h"

namespace varnox::sigtool {

struct TrojanFacts {
  Str255 search_text;  // 64 uppercase hex digits of the first 32 bytes
  std::int64_t size = 0;
  std::uint32_t checksum = 0;     // generator 0xDEBB20E3
  std::uint32_t fingerprint = 0;  // of the first 32 bytes
};

// False with a reason when the file cannot be read or is shorter than the
// 32 bytes the scanner needs before it looks at a file at all.
bool ReadTrojanFacts(const std::string& path, TrojanFacts* facts, std::string* error);

// The trojan engine's search text; empty when ReadTrojanFacts fails.
Str255 TrojanSearchText(const std::string& path);

// A row for trojan/table/builtin_trojans.def.
std::string TrojanTableRow(const TrojanFacts& facts, std::int32_t number, const std::string& name);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_SAMPLE_FILE_H_
