// Placeholder until the entry-code pattern cascade lands.
#include "cascade/hook_code.h"

namespace varnox {

Str255 DetectHookCode(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
