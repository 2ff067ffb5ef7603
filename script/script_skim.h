// The first passes of the script scanners over plain text, in lean loops that make no line.
//
// Binary files hold hardly any script text, and their VBS/HTML/JS scan
// ends with no keyword, marker or rule hit: all it gives is the count of
// the bytes of their non-blank lines (and the file size). This pass counts those bytes
// line by line as the scan's line reader cuts them, without making the
// lines, and packs the kept bytes of all of them into one stream, which it
// then searches for four bytes of every text the scan looks for
// (GramSkim). Where such bytes stand, or a line begins "EXECUTE" or
// "FUNCTION" (whose rules write hashes and scores), it gives up, and the
// caller reads the file again with the real scan. The IRC/batch header
// search is skimmed the same way: it gives the state after its last line.
#ifndef VARNOX_SCRIPT_SCRIPT_SKIM_H_
#define VARNOX_SCRIPT_SCRIPT_SKIM_H_

#include <cstdint>

#include "script/irc_reader.h"
#include "script/irc_rules.h"
#include "script/line_grams.h"
#include "script/script_byte_source.h"
#include "script/script_engine.h"

namespace varnox {

enum class TextSkim {
  kConfirmed,   // *out holds the scan's result
  kRefuted,     // a text may stand or a rule may apply: scan for real
  kNotSkimmed,  // encoded or request text, or no vectors for it here
};

// Without any marker, a file that has shown little (a score below 4) after
// this many bytes of non-blank lines is no script: the first pass ends.
inline constexpr std::int32_t kScriptTextBytes = 2400;

// From the start of the source, which may be left anywhere. *out must be
// as a new ScriptScan is: only the fields the pass sets are written.
TextSkim SkimScriptText(ScriptByteSource& source, const GramSet& texts, ScriptScan* out);

// A header line ends the IRC/batch header search, and so do 16 counted
// lines without one or a single line of more than 3000 bytes: ordinary
// files cost only a few lines.
inline constexpr std::uint8_t kMaxCountedLines = 15;
inline constexpr std::uint32_t kMaxHeaderLineBytes = 3000;

// The header search of the IRC/batch scan, from the first byte of an input
// that can be rewound; texts holds the markers and the header line. On
// kConfirmed, *out is the state the search ends in, which found no header;
// *out must be as a new IrcScanState is, since only the line, its byte
// count and the line number are written.
TextSkim SkimIrcHeader(IrcInput& in, const GramSet& texts, IrcScanState* out);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_SKIM_H_
