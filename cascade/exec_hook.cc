// Placeholder until this sub-table lands.
#include "cascade/exec_hook.h"

namespace varnox {

Str255 DetectExecHook(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
