// Examines one file with the chain of engines and reports what it found.
#ifndef VARNOX_DRIVER_SCAN_FILE_H_
#define VARNOX_DRIVER_SCAN_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/byte_file.h"
#include "driver/text/bounded_string.h"

namespace varnox {

// The file a verdict was given for, as its open descriptor saw it: an
// erasure must find the same device and inode under the name again.
struct ExaminedFile {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// size is what the caller's directory listing reported. tree_root is the real
// path of the walked tree that the file was found in; under -del a finding
// is erased only when the directory holding its name lies below it. Empty
// when the mask or the list names the file itself.
Str255 ScanFile(const std::string& scan_path, std::int64_t size, std::string_view tree_root = {});

// A verdict counts as a finding unless it is empty or informational ("[").
bool IsFinding(const Str255& verdict);
// Under -all, a finding on a file that is no DOS program is only a suspicion.
Str255 WithSuspectPrefix(const Str255& verdict, bool scan_all, bool is_program);
// Shows, logs, counts and (under -del) erases a finding; logs a clean file
// under -logall. A note ("Note: ...") is shown and counted but never erased.
void ReportVerdict(const std::string& scan_path, const Str255& verdict,
                   const ExaminedFile& examined = {}, std::string_view tree_root = {});

}  // namespace varnox

#endif  // VARNOX_DRIVER_SCAN_FILE_H_
