// Placeholder until the IRC scanner lands.
#include "script/irc_scanner.h"

namespace varnox {

Str255 ScanIrcFile(const std::string&) { return Str255(); }

}  // namespace varnox
