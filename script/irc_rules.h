// The line rules of the IRC/batch scanner: name, script, key, suffix, table
// and batch rules over one normalised line, and the two helpers that grow the
// verdict's tags and the IRC key.
#ifndef VARNOX_SCRIPT_IRC_RULES_H_
#define VARNOX_SCRIPT_IRC_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

// Batch marks are a set of bits: groups of batch commands seen, and the
// batch header.
inline constexpr std::uint16_t kBatchMarkSearch = 1;   // FIND, FOR, XCOPY
inline constexpr std::uint16_t kBatchMarkSystem = 2;   // system files, self-copy
inline constexpr std::uint16_t kBatchMarkDamage = 4;   // deleting, formatting
inline constexpr std::uint16_t kBatchMarkHeader = 8;   // "@echo off" or "ctty nul"

// Everything one scan of one file keeps.
struct IrcScanState {
  Str255 line;     // the current normalised line
  Str255 name;     // set by the name rules; the last one that fires wins
  Str255 suffix;   // tags and endings, each beginning with "."
  Str255 key;      // the IRC key looked up in virscan.irc
  Str255 batch_tag;  // "." + the first text quoted after FIND (or empty)
  std::uint16_t batch_marks = 0;
  std::uint16_t batch_score = 0;
  std::uint32_t bytes = 0;
  std::uint8_t line_number = 0;
};

// Tests the current line against every rule, in order.
void ApplyIrcLineRules(IrcScanState& s);

// Appends "." + the letters of tag to the suffix (and key material to the
// key) unless fewer than 3 letters remain or the suffix already holds them.
void AddNameTag(IrcScanState& s, std::string_view tag);

// Appends four characters of the line from position 4 and a 4-digit hex
// checksum of the whole line to the IRC key.
void AddKeyMaterial(IrcScanState& s);

// The rows of the worm phrase table (irc_worm_table.def).
std::size_t IrcWormTableRows();

// The known trigger words, searched as one text.
inline constexpr std::string_view kIrcTriggerWords =
    "LORD SIMPSALAPIM INFERNO TOO*LAME HASTA ACORAGIL BRUHAM WILD-FIRE GIVEITUP EYEBRO GIBOP "
    "BANANAS !NNC! SPAMQUIT GAKK-Q GOODNIGHT SHEEP";

}  // namespace varnox

#endif  // VARNOX_SCRIPT_IRC_RULES_H_
