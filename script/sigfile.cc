// Placeholder until the signature reader lands.
#include "script/sigfile.h"

#include "driver/report.h"

namespace varnox {

void LocateSignatureFiles() {}
Str255 GetSigVirusName(std::string_view, std::string_view, std::uint32_t, std::uint16_t, bool) {
  return Str255();
}
void CheckSignatureVersions() {}
void SignatureFileFatal(std::string_view) { ExitWith(9); }
void SignatureVersionFatal(std::string_view) { ExitWith(9); }

}  // namespace varnox
