// Placeholder until the call-and-skip detector lands.
#include "dos/call_skip.h"

namespace varnox {

Str255 DetectCallSkip(SamplePtr) { return Str255(); }

}  // namespace varnox
