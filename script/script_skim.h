// The first pass of the VBS/HTML/JS scan over plain text, in one lean loop that makes no line.
//
// Binary files hold hardly any script text, and their scan ends with no
// keyword, marker or rule hit: all it gives is the count of the bytes of
// their non-blank lines (and the file size). This pass counts those bytes
// line by line as the scan's line reader cuts them, without making the
// lines, and packs the kept bytes of all of them into one stream, which it
// then searches for four bytes of every text the scan looks for
// (GramSkim). Where such bytes stand, or a line begins "EXECUTE" or
// "FUNCTION" (whose rules write hashes and scores), it gives up, and the
// caller reads the file again with the real scan.
#ifndef VARNOX_SCRIPT_SCRIPT_SKIM_H_
#define VARNOX_SCRIPT_SCRIPT_SKIM_H_

#include "script/line_grams.h"
#include "script/script_byte_source.h"
#include "script/script_engine.h"

namespace varnox {

enum class TextSkim {
  kConfirmed,   // *out holds the scan's result
  kRefuted,     // a text may stand or a rule may apply: scan for real
  kNotSkimmed,  // encoded or request text, or no vectors for it here
};

// From the start of the source, which may be left anywhere.
TextSkim SkimScriptText(ScriptByteSource& source, const GramSet& texts, ScriptScan* out);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_SKIM_H_
