// Packers, protectors and decryptor loops.
#ifndef VARNOX_DOS_PACKER_H_
#define VARNOX_DOS_PACKER_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectPacker(SamplePtr sample, std::uint16_t sample_length, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_DOS_PACKER_H_
