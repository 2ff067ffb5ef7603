// Examines one file with the chain of engines and reports what it found.
#ifndef VARNOX_DRIVER_SCAN_FILE_H_
#define VARNOX_DRIVER_SCAN_FILE_H_

#include <cstdint>
#include <string>

#include "driver/byte_file.h"
#include "driver/text/bounded_string.h"

namespace varnox {

// size is what the caller's directory listing reported.
Str255 ScanFile(const std::string& scan_path, std::int64_t size);

// A verdict counts as a finding unless it is empty or informational ("[").
bool IsFinding(const Str255& verdict);
// Under -all, a finding on a file that is no DOS program is only a suspicion.
Str255 WithSuspectPrefix(const Str255& verdict, bool scan_all, bool is_program);
// Shows, logs, counts and (under -del) erases a finding; logs a clean file
// under -logall.
void ReportVerdict(const std::string& scan_path, const Str255& verdict);

}  // namespace varnox

#endif  // VARNOX_DRIVER_SCAN_FILE_H_
