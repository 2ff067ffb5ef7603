// The run-long flags and counters.
#include "driver/run_state.h"

namespace varnox {

RunState& Run() {
  static RunState state;
  return state;
}

}  // namespace varnox
