// Start signatures of loop-decrypted families, MOV chains and Manzon.
#ifndef VARNOX_DOS_START_SIGNATURE_H_
#define VARNOX_DOS_START_SIGNATURE_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// Sparse start signatures at start offsets 0, 1 and 2, the code a leading
// CALL points to, and the hash-keyed families; at most 255 bytes.
Str255 DetectLoopFamily(SamplePtr sample, bool heuristics, std::uint16_t sample_length);
// The code at position, the target of a CALL (as if the CALL stood at the
// start of the sample); empty when it is none of the known forms.
Str255 DetectCallTarget(SamplePtr position, bool heuristics);
// A chain of MOV reg,imm16 at the start and the decryption loop after it; at
// most 40 bytes. The heuristics flag changes nothing.
Str255 DetectMovChain(SamplePtr sample, bool heuristics);
// "Manzon" or empty.
Str255 DetectManzon(SamplePtr sample);

}  // namespace varnox

#endif  // VARNOX_DOS_START_SIGNATURE_H_
