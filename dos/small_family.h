// Small family detectors and yes-no tests.
#ifndef VARNOX_DOS_SMALL_FAMILY_H_
#define VARNOX_DOS_SMALL_FAMILY_H_

#include <cstdint>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

bool IsCybertech(SamplePtr sample);
Str255 DetectMoveBack(SamplePtr sample, bool family_names);
Str255 DetectTripleMov(SamplePtr sample, bool family_names);
Str255 DetectByteCrypt(SamplePtr sample, bool heuristics);
Str255 DetectNatas(SamplePtr sample, std::uint16_t sample_length, bool heuristics);
// True when the code looks like a polymorphic decryptor padded with junk.
bool CountJunk(SamplePtr sample);
bool IsHaifa(SamplePtr sample);
Str255 DetectStackDecoder(SamplePtr sample);
bool IsMalta(SamplePtr sample);

}  // namespace varnox

#endif  // VARNOX_DOS_SMALL_FAMILY_H_
