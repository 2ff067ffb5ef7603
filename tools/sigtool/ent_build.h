// The entry-code source (signatures/ent.txt) and its signature file
// (virscan.ent): one made from the other and back, byte for byte.
#ifndef VARNOX_TOOLS_SIGTOOL_ENT_BUILD_H_
#define VARNOX_TOOLS_SIGTOOL_ENT_BUILD_H_

#include <string>
#include <string_view>
#include <vector>

#include "sigfiles/ent_signatures.h"

namespace varnox::sigtool {

// The source: lines that end in LF; a line that is empty or begins with "#"
// is a comment, every other line a record NAME<TAB>HEX, HEX as ParseEntHex
// reads it with at least 16 fixed bytes. False with a message naming the
// line for anything else (a CR, a line without its LF, a name the file
// cannot store).
bool BuildEntFile(std::string_view source, std::string* bytes, std::string* error);

// The source back from a built file, byte for byte; false with a message
// naming the line when the bytes are no entry-code file.
bool DumpEntFile(std::string_view bytes, std::string* source, std::string* error);

// A source line for a record.
std::string EntSourceLine(const EntRecord& record);

// The records of a source, in order; false as BuildEntFile.
bool ParseEntSource(std::string_view source, std::vector<EntRecord>* records, std::string* error);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_ENT_BUILD_H_
