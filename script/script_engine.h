// The core of the VBS, HTML and JS script scanner: reads a script from a
// byte source line by line and reduces it to trails and a score. It never
// looks anything up, so tools and the fuzzer can run it on their own.
#ifndef VARNOX_SCRIPT_SCRIPT_ENGINE_H_
#define VARNOX_SCRIPT_SCRIPT_ENGINE_H_

#include <cstdint>

#include "text/bounded_string.h"
#include "script/script_byte_source.h"

namespace varnox {

class ScriptDecoder;

// What a scan of one file leaves behind.
struct ScriptScan {
  Str255 keyword_trail;   // "0A" style keyword numbers in order of their hits
  Str255 hash_trail;      // 4-digit line hashes, one per hit after new text
  Str255 tag_trail;       // marker letters: "b", "ci", "cy" + name, "ia", "CaM", "Ei"
  Str255 tag_hash_trail;  // 4-digit line hashes written at the marker hits
  std::uint16_t score = 0;
  bool script_flag = false;  // an HTML, script or ActiveX marker was seen
  Str255 function_name;      // decoder function named by an "EXECUTE" line
  std::int32_t byte_count = 0;  // bytes of the non-blank lines read
  std::uint64_t file_size = 0;
};

// Scans from the start of the source: a type library ("MSFT") is read from
// offset 1016, Script Encoder output ("#@~^") decoded from offset 12, and a
// "GET " request line probed for the IIS worm request.
ScriptScan ScanScriptSource(ScriptByteSource& source);

// Reads one line from the source into line: decoded through decoder when
// that is not null, upper-cased, bytes outside 33..128 dropped, at most 255
// characters, cut at the first apostrophe. A line ends after its first CR or
// LF (in encoded text: the first decoded one), right after the byte that
// makes the 255th character, or at the end of the source. bytes is set to
// the number of bytes taken from the source, the line end included (an
// escape pair counts twice); it wraps at 32 bits. The hole of a file
// (ScriptByteSource::SkipHole) is counted, not read: the result is the
// same, in the time the file's data takes.
void ReadScriptLineText(ScriptByteSource& source, ScriptDecoder* decoder, Str255& line,
                        std::uint32_t& bytes);

// ScanScriptSource with another line reader of the same behaviour as
// ReadScriptLineText, and with plain_searches a plain search of each line
// for every keyword and marker instead of the filtered one and no skim
// first (a pass that searches no line and proves at the end that none held
// a text; see GramSkim), so that both kinds of reading and of searching can
// be compared on whole scans. Without plain_searches the source may be read
// twice, through Seek(0).
using ScriptLineReader = void (*)(ScriptByteSource&, ScriptDecoder*, Str255&, std::uint32_t&);
ScriptScan ScanScriptSourceWith(ScriptByteSource& source, ScriptLineReader read_line,
                                bool plain_searches = false);

// Every text the line evaluation searches for, by four of its bytes, as
// the first pass's skim takes them.
struct GramSet;
const GramSet& ScriptHeadGrams();

// keyword trail + "//" + hash trail; the tag trails take their place when
// the keyword trail is shorter than 3 characters.
Str255 ScriptSearchKey(const ScriptScan& scan);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_ENGINE_H_
