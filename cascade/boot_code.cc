// Placeholder until this sub-table lands.
#include "cascade/boot_code.h"

namespace varnox {

Str255 DetectBootCode(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
