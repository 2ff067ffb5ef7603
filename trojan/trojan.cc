// Placeholder until the trojan engines land.
#include "trojan/trojan.h"

namespace varnox {

Str255 TrojanLookup(const std::string&, std::int64_t, std::uint32_t) { return Str255(); }
Str255 TrojanSigLookup(const std::uint8_t*) { return Str255(); }
void LoadTrojanSignatures() {}
void FreeTrojanSignatures() {}
std::uint16_t SignatureCount() { return 0; }

}  // namespace varnox
