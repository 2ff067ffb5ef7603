// The state of one run: flags set once from the options, and the counters
// that only ScanFile updates.
#ifndef VARNOX_DRIVER_RUN_STATE_H_
#define VARNOX_DRIVER_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "text/bounded_string.h"
#include "driver/totals.h"

namespace varnox {

// The process-wide run of the single-file helpers (ScanFile, ReportVerdict)
// that tests drive; the program keeps its own Options and Totals.
struct RunState : Totals {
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
  double StartTime = 0;
};

// The one instance of the process.
RunState& Run();

}  // namespace varnox

#endif  // VARNOX_DRIVER_RUN_STATE_H_
