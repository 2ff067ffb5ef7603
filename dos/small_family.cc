// Placeholder until the small family detectors land.
#include "dos/small_family.h"

namespace varnox {

bool IsCybertech(SamplePtr) { return false; }
Str255 DetectMoveBack(SamplePtr, bool) { return Str255(); }
Str255 DetectTripleMov(SamplePtr, bool) { return Str255(); }
Str255 DetectByteCrypt(SamplePtr, bool) { return Str255(); }
Str255 DetectNatas(SamplePtr, std::uint16_t, bool) { return Str255(); }
bool IsHaifa(SamplePtr) { return false; }
Str255 DetectStackDecoder(SamplePtr) { return Str255(); }
bool IsMalta(SamplePtr) { return false; }

}  // namespace varnox
