// Placeholder until the start-signature and MOV-chain detectors land.
#include "dos/start_signature.h"

namespace varnox {

Str255 DetectLoopFamily(SamplePtr, bool, std::uint16_t) { return Str255(); }
Str255 DetectMovChain(SamplePtr, bool) { return Str255(); }
Str255 DetectManzon(SamplePtr) { return Str255(); }

}  // namespace varnox
