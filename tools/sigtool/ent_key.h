// What the entry-code engine sees of a sample file: the 32 bytes at its
// program entry and how many of them the file delivered.
#ifndef VARNOX_TOOLS_SIGTOOL_ENT_KEY_H_
#define VARNOX_TOOLS_SIGTOOL_ENT_KEY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "sigfiles/ent_signatures.h"
#include "text/bounded_string.h"

namespace varnox::sigtool {

struct EntryBytes {
  std::uint8_t bytes[kEntPatternSize] = {};
  std::size_t delivered = 0;  // of the 32, those read from the file
};

// The entry as the scanner finds it, read as the scanner reads it. False
// with the reason when the engine never sees such a file: shorter than 32
// bytes, unreadable, or an entry at or past its end (a note instead).
bool ReadEntryBytes(const std::string& path, EntryBytes* entry, std::string* reason);

// The record's pattern: every delivered byte fixed, the rest wildcards, which
// the engine would never match as fixed bytes.
EntPattern PatternOf(const EntryBytes& entry);

// The `key ent` search text: EntHex of the pattern; empty when the file
// gives none.
Str255 EntSearchText(const std::string& path);
// Why a file gives no usable key (too few bytes at its entry among them);
// empty when it gives one.
std::string EntRefusal(const std::string& path);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_ENT_KEY_H_
