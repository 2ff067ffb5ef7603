// The signature tool's key command: what each engine builds from a file.
#include "tools/sigtool/key_commands.h"

#include "script/irc_scanner.h"
#include "script/script_scanner.h"
#include "tools/sigtool/sample_file.h"

namespace varnox::sigtool {
namespace {

// One row per engine: the search text it builds from a sample file.
constexpr KeyCommand kKeyCommands[] = {
    {"irc", "the mIRC/pIRC/batch worm scanner's key", IrcSearchText},
    {"wsm", "the VBS/HTML/JS scanner's keyword trail // hash trail", ScriptSearchText},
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
