// Placeholder until this sub-table lands.
#include "cascade/resident_code.h"

namespace varnox {

Str255 DetectResidentCode(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
