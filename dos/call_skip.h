// Entry code that calls over a data block and skips it.
#ifndef VARNOX_DOS_CALL_SKIP_H_
#define VARNOX_DOS_CALL_SKIP_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

Str255 DetectCallSkip(SamplePtr sample);

}  // namespace varnox

#endif  // VARNOX_DOS_CALL_SKIP_H_
