// mIRC, pIRC and batch worm scanner.
#ifndef VARNOX_SCRIPT_IRC_SCANNER_H_
#define VARNOX_SCRIPT_IRC_SCANNER_H_

#include <string>

#include "driver/text/bounded_string.h"

namespace varnox {

Str255 ScanIrcFile(const std::string& path);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_IRC_SCANNER_H_
