// `varnox-sig key TYPE FILE`: the search text an engine builds for a sample,
// which is the key line of that sample's record in virscan.TYPE.
#ifndef VARNOX_TOOLS_SIGTOOL_KEY_COMMANDS_H_
#define VARNOX_TOOLS_SIGTOOL_KEY_COMMANDS_H_

#include <span>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox::sigtool {

struct KeyCommand {
  std::string_view type;  // the signature file's extension
  std::string_view what;  // one line for --help
  Str255 (*search_text)(const std::string& path);
  // Why the engine would never be given the file, or empty when it would be.
  std::string (*refusal)(const std::string& path);
};

// Every engine that can print its search text, in the order --help shows.
std::span<const KeyCommand> KeyCommands();

// The entry for type, or null.
const KeyCommand* FindKeyCommand(std::string_view type);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_KEY_COMMANDS_H_
