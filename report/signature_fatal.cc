// The fatal signature reports, as the console and the log show them.
#include "report/signature_fatal.h"

#include "report/console.h"
#include "report/report.h"
#include "sigfiles/sigdb.h"
#include "text/bounded_string.h"

namespace varnox {

void WriteSignatureFatalFrame(std::string_view message, std::string_view file) {
  EmptyLine();
  WriteLine(FrameTitle("Fatal Error"));
  WriteLine(message);
  WriteLine(Str255("VBS/Signature File = ") + ShownName(file));
  WriteLine(Str255("Version needed     = ") + kSigVersion + "Hit [ENTER] to abort!");
}

void WriteSignatureVersionReport(std::string_view reason) {
  WriteLine("\a");
  WriteLine(FrameTitle("Verify Check - Fatal Error"));
  WriteLine(Str255("Reason = ") + reason);
  WriteLine(Str255("Internal DB format needed = ") + kSigVersion);
  WriteLine("Hit ENTER to quit");
}

}  // namespace varnox
