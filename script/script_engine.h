// The core of the VBS, HTML and JS script scanner: reads a script from a
// byte source line by line and reduces it to trails and a score. It never
// looks anything up, so tools and the fuzzer can run it on their own.
#ifndef VARNOX_SCRIPT_SCRIPT_ENGINE_H_
#define VARNOX_SCRIPT_SCRIPT_ENGINE_H_

#include <cstdint>

#include "text/bounded_string.h"
#include "script/script_byte_source.h"

namespace varnox {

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

// keyword trail + "//" + hash trail; the tag trails take their place when
// the keyword trail is shorter than 3 characters.
Str255 ScriptSearchKey(const ScriptScan& scan);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_ENGINE_H_
