// Placeholder until the file-infector detector lands.
#include "dos/file_infector.h"

namespace varnox {

Str255 DetectFileInfector(SamplePtr, std::uint16_t, bool) { return Str255(); }

}  // namespace varnox
