// Output of virus construction kits and delta-offset code.
#ifndef VARNOX_DOS_KIT_VIRUS_H_
#define VARNOX_DOS_KIT_VIRUS_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// Names decryptor loops first, then code that starts with a delta-offset
// block (CALL to the next instruction, POP, SUB); at most 50 bytes.
Str255 DetectKitVirus(SamplePtr sample, bool heuristics);

// The decryptor-loop part of DetectKitVirus on its own; at most 40 bytes.
Str255 DetectPsMpcLoop(SamplePtr sample, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_DOS_KIT_VIRUS_H_
