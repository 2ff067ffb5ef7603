// Code patterns typical of file infectors.
#ifndef VARNOX_DOS_FILE_INFECTOR_H_
#define VARNOX_DOS_FILE_INFECTOR_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectFileInfector(SamplePtr sample, std::uint16_t sample_length, bool heuristics);

// False only when DetectFileInfector(sample, sample_length, either flag) is
// empty: too short a sample, or the pair index the sample carries holds none
// of the first three bytes (two for MOV AH,4E) of each group's first search. True
// without an index. The chain asks it before the detector runs.
bool MayNameFileInfector(SamplePtr sample, std::uint16_t sample_length);

}  // namespace varnox

#endif  // VARNOX_DOS_FILE_INFECTOR_H_
