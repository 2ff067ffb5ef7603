// Placeholder until the encrypted COM detector lands.
#include "dos/encrypted_com.h"

namespace varnox {

Str255 DetectEncryptedCom(SamplePtr, bool) { return Str255(); }

}  // namespace varnox
