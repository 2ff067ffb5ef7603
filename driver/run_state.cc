// The process-wide run state.
#include "driver/run_state.h"

namespace varnox {

RunState& Run() {
  static RunState state;
  return state;
}

}  // namespace varnox
