// VBS, HTML and JS script scanner.
#ifndef VARNOX_SCRIPT_SCRIPT_SCANNER_H_
#define VARNOX_SCRIPT_SCRIPT_SCANNER_H_

#include <string>

#include "text/bounded_string.h"
#include "sigfiles/signature_set.h"

namespace varnox {

class ByteFile;
struct ScriptScan;

// The verdict for an open file (read from its first byte on, from the bytes
// the file holds in memory): its search text looked up in virscan.wsm
// through names. heuristics ("-heur") lets a high score name an unknown
// script.
Str255 ScanScriptFile(ByteFile& file, bool heuristics, SignatureLookup& names);

// The search text ScanScriptFile hands to the lookup (keyword trail + "//" +
// hash trail, or the tag trails); empty when the file cannot be opened.
Str255 ScriptSearchText(const std::string& path);

// Scans the file into *scan; false when it cannot be opened, or when closing
// it reports an error (what was read may then be short).
bool ScanScriptPath(const std::string& path, ScriptScan* scan);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_SCANNER_H_
