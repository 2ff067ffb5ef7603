// Placeholder until the packer detector lands.
#include "dos/packer.h"

namespace varnox {

Str255 DetectPacker(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
