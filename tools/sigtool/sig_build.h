// Turning a readable source into a signature file and back.
#ifndef VARNOX_TOOLS_SIGTOOL_SIG_BUILD_H_
#define VARNOX_TOOLS_SIGTOOL_SIG_BUILD_H_

#include <string>
#include <string_view>

#include "tools/sigtool/sig_source.h"

namespace varnox::sigtool {

// Which engine reads the file decides which keys it can ever look up.
enum class SigType { kWsm, kIrc, kTrj };

// "wsm", "irc" or "trj"; false for anything else.
bool ParseSigType(std::string_view text, SigType* type);
// The type a file name tells: its extension (virscan.trj), or the start of
// its base name (wsm.txt). False when it tells none.
bool SigTypeFromName(std::string_view path, SigType* type);

// Empty when the engine of `type` can produce `key` as a search text, else
// why it never can.
std::string KeyProblem(SigType type, std::string_view key);

// The signature file for source; false with a message naming the record.
bool BuildSigFile(const SigSource& source, SigType type, std::string* bytes, std::string* error);

// The source of a signature file, every name decoded; false with a message
// naming the line when the file is not one.
bool DumpSigFile(std::string_view bytes, SigSource* source, std::string* error);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_SIG_BUILD_H_
