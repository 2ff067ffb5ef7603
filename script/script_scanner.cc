// Placeholder until the script scanner lands.
#include "script/script_scanner.h"

namespace varnox {

Str255 ScanScriptFile(const std::string&, bool) { return Str255(); }

}  // namespace varnox
