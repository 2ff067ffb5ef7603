// Code patterns typical of file infectors.
#ifndef VARNOX_DOS_FILE_INFECTOR_H_
#define VARNOX_DOS_FILE_INFECTOR_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectFileInfector(SamplePtr sample, std::uint16_t sample_length, bool heuristics);

}  // namespace varnox

#endif  // VARNOX_DOS_FILE_INFECTOR_H_
