// Output of virus construction kits and delta-offset code.
#ifndef VARNOX_DOS_KIT_VIRUS_H_
#define VARNOX_DOS_KIT_VIRUS_H_

#include <cstdint>

#include "dos/sample.h"
#include "driver/text/bounded_string.h"

namespace varnox {

Str255 DetectKitVirus(SamplePtr sample, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_DOS_KIT_VIRUS_H_
