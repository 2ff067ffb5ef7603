#include "tools/sigtool/key_commands.h"

#include "tools/sigtool/sample_file.h"

namespace varnox::sigtool {
namespace {

// One row per engine. The script scanners add theirs here:
//   {"irc", "the mIRC/pIRC/batch worm scanner's key", IrcSearchText},
//   {"wsm", "the VBS/HTML/JS scanner's keyword trail // hash trail", ScriptSearchText},
// with `Str255 IrcSearchText(const std::string& path)` and
// `Str255 ScriptSearchText(const std::string& path)` from their scanners.
constexpr KeyCommand kKeyCommands[] = {
    {"trj", "the trojan engine's key: the first 32 bytes as 64 hex digits", TrojanSearchText},
};

}  // namespace

std::span<const KeyCommand> KeyCommands() { return kKeyCommands; }

const KeyCommand* FindKeyCommand(std::string_view type) {
  for (const KeyCommand& command : kKeyCommands)
    if (command.type == type) return &command;
  return nullptr;
}

}  // namespace varnox::sigtool
