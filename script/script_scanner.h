// VBS, HTML and JS script scanner.
#ifndef VARNOX_SCRIPT_SCRIPT_SCANNER_H_
#define VARNOX_SCRIPT_SCRIPT_SCANNER_H_

#include <string>

#include "driver/text/bounded_string.h"

namespace varnox {

Str255 ScanScriptFile(const std::string& path, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_SCANNER_H_
