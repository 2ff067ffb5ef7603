// Examines one file with the chain of engines and reports what it found.
#ifndef VARNOX_DRIVER_SCAN_FILE_H_
#define VARNOX_DRIVER_SCAN_FILE_H_

#include <cstdint>
#include <string>

#include "driver/text/bounded_string.h"

namespace varnox {

// size is what the caller's directory listing reported.
Str255 ScanFile(const std::string& scan_path, std::int64_t size);

}  // namespace varnox

#endif  // VARNOX_DRIVER_SCAN_FILE_H_
