// Encrypted COM programs and the V2Px family. The position handed over is
// offset 1 of the entry sample: the byte after the entry.
#ifndef VARNOX_DOS_ENCRYPTED_COM_H_
#define VARNOX_DOS_ENCRYPTED_COM_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectEncryptedCom(SamplePtr sample, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_DOS_ENCRYPTED_COM_H_
