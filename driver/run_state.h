// The state of one run: flags set once from the options, and the counters
// that only ScanFile updates.
#ifndef VARNOX_DRIVER_RUN_STATE_H_
#define VARNOX_DRIVER_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "driver/text/bounded_string.h"

namespace varnox {

struct RunState {
  bool LogEnabled = false;
  bool LogAllFiles = false;
  bool HeuristicsEnabled = false;
  bool ScanAllFiles = false;
  bool DeleteInfected = false;
  // Texts that name files keep their full length.
  std::string LogFileName;
  std::string StartPath;
  std::string HomeDir;
  std::string ProgramPath;
  Str255 ModeText;
  std::int32_t FilesChecked = 0;
  std::int32_t FilesFound = 0;
  std::int32_t FilesRemoved = 0;
  double BytesScanned = 1.0;  // starts at 1, as the statistics always did
  double StartTime = 0;
  double ElapsedTime = 0;
};

// The one instance of the process.
RunState& Run();

}  // namespace varnox

#endif  // VARNOX_DRIVER_RUN_STATE_H_
