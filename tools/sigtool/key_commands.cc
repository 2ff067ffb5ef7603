// The signature tool's key command: what each engine builds from a file.
#include "tools/sigtool/key_commands.h"

#include <cstdio>
#include <memory>

#include "dos/entry.h"
#include "text/text.h"
#include "script/irc_scanner.h"
#include "script/script_scanner.h"
#include "tools/sigtool/ent_key.h"
#include "tools/sigtool/sample_file.h"

namespace varnox::sigtool {
namespace {

// The file's size and its first 32 bytes (zero past its end); false when it
// cannot be read.
struct FileHead {
  std::int64_t size = 0;
  std::uint8_t bytes[32] = {};
};

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

bool ReadHead(std::FILE* f, FileHead* head) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
  head->size = size;
  std::fread(head->bytes, 1, sizeof head->bytes, f);
  return !std::ferror(f);
}

// The script engines are never given files of 40 bytes or less, nor a DOS
// program under a name that is neither a script's nor a program's, whatever
// the switches: a key for such a file would match nothing.
std::string ScriptRefusal(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  FileHead head;
  if (f == nullptr || !ReadHead(f.get(), &head)) return std::string();  // the scan says why
  if (head.size <= 40)
    return "the file has " + std::to_string(head.size) +
           " bytes; the script engines examine only files of more than 40 bytes";
  std::FILE* file = f.get();
  bool is_program = false;
  GetEntryOffset(
      head.bytes, head.size,
      [file](std::uint32_t at, std::uint16_t* word) {
        std::uint8_t b[2];
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(b, 1, 2, file) != 2)
          return false;
        *word = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
      },
      &is_program);
  if (is_program && !IsScriptFile(path) && !IsProgramFile(path))
    return "the file starts as a DOS program but its extension is neither a script's nor a "
           "program's, so the script engines never examine it";
  return std::string();
}

// The trojan engines look at nothing shorter than the 32 bytes they key on.
std::string TrojanRefusal(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  FileHead head;
  if (f == nullptr || !ReadHead(f.get(), &head)) return std::string();
  if (head.size < 32)
    return "the file has " + std::to_string(head.size) +
           " bytes; the trojan engines examine only files of 32 bytes or more";
  return std::string();
}

// One row per engine: the search text it builds from a sample file.
constexpr KeyCommand kKeyCommands[] = {
    {"irc", "the mIRC/pIRC/batch worm scanner's key", IrcSearchText,
     ScriptRefusal},
    {"wsm", "the VBS/HTML/JS scanner's keyword trail // hash trail", ScriptSearchText,
     ScriptRefusal},
    {"trj", "the trojan engine's key: the first 32 bytes as 64 hex digits", TrojanSearchText,
     TrojanRefusal},
    {"ent", "the entry-code engine's record line: NAME, TAB, the 32 bytes at the entry",
     EntSearchText, EntRefusal},
};

}  // namespace

std::span<const KeyCommand> KeyCommands() { return kKeyCommands; }

const KeyCommand* FindKeyCommand(std::string_view type) {
  for (const KeyCommand& command : kKeyCommands)
    if (command.type == type) return &command;
  return nullptr;
}

}  // namespace varnox::sigtool
