// The fatal signature reports, as the console and the log show them.
#include "report/signature_fatal.h"

#include "report/shown_name.h"
#include "sigfiles/sigdb.h"
#include "text/bounded_string.h"

namespace varnox {

// Starts with an empty line and a framed title; the file name goes through ShownName, so a crafted
// signature file name is escaped here just as scanned names are, while the message and kSigVersion
// are written as given.
void WriteSignatureFatalFrame(ReportLines& lines, std::string_view message, std::string_view file) {
  lines.Empty();
  lines.Line(lines.Frame("Fatal Error"));
  lines.Line(message);
  lines.Line(Str255("VBS/Signature File = ") + ShownName(file));
  lines.Line(Str255("Version needed     = ") + kSigVersion + "Hit [ENTER] to abort!");
}

void WriteSignatureVersionReport(ReportLines& lines, std::string_view reason) {
  // The C escape "\a" is the BEL control character, written as a line of its own ahead of the
  // frame.
  lines.Line("\a");
  lines.Line(lines.Frame("Verify Check - Fatal Error"));
  lines.Line(Str255("Reason = ") + reason);
  lines.Line(Str255("Internal DB format needed = ") + kSigVersion);
  lines.Line("Hit ENTER to quit");
}

}  // namespace varnox
