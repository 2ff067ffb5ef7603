// Placeholder until the virus-kit detector lands.
#include "dos/kit_virus.h"

namespace varnox {

Str255 DetectKitVirus(SamplePtr, bool) { return Str255(); }

}  // namespace varnox
