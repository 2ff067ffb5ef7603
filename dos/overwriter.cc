// Placeholder until the overwriting-virus detector lands.
#include "dos/overwriter.h"

namespace varnox {

Str255 DetectOverwriter(SamplePtr, bool, std::uint16_t) { return Str255(); }

}  // namespace varnox
