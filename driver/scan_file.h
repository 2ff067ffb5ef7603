// One file examined and reported on the process-wide run (Run()): the
// single-file path that tests drive. The program itself scans through
// FileScanner and ConsoleReporter with its own options and totals.
#ifndef VARNOX_DRIVER_SCAN_FILE_H_
#define VARNOX_DRIVER_SCAN_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/byte_file.h"
#include "driver/file_scanner.h"
#include "text/bounded_string.h"

namespace varnox {

// size is what the caller's directory listing reported. tree_root is the real
// path of the walked tree that the file was found in; under -del a finding
// is erased only when the directory holding its name lies below it. Empty
// when the mask or the list names the file itself. A fatal signature lookup
// ends the process with its report (exit 9).
Str255 ScanFile(const std::string& scan_path, std::int64_t size, std::string_view tree_root = {});

// The options that the flags of Run() stand for.
Options OptionsOfRun();

// Shows, logs, counts and (under -del) erases a finding; logs a clean file
// under -logall. A note ("Note: ...") is shown and counted but never erased.
void ReportVerdict(const std::string& scan_path, const Str255& verdict,
                   const ExaminedFile& examined = {}, std::string_view tree_root = {});

}  // namespace varnox

#endif  // VARNOX_DRIVER_SCAN_FILE_H_
