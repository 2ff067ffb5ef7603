// The process-wide state that is left of a run: the program's own path, from
// which the data-file search (driver/locate.h) starts, and the totals that
// the no-argument PrintStatistics() prints.
#ifndef VARNOX_DRIVER_RUN_STATE_H_
#define VARNOX_DRIVER_RUN_STATE_H_

#include <string>

#include "driver/totals.h"

namespace varnox {

struct RunState : Totals {
  // Set once at start-up, before any file is located.
  std::string ProgramPath;
};

// The one instance of the process.
RunState& Run();

}  // namespace varnox

#endif  // VARNOX_DRIVER_RUN_STATE_H_
