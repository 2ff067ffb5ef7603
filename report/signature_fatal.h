// The fatal reports of the signature files: the frame of a lookup that
// cannot go on, and the failed start-up self-test of their format version.
#ifndef VARNOX_REPORT_SIGNATURE_FATAL_H_
#define VARNOX_REPORT_SIGNATURE_FATAL_H_

#include <string_view>

#include "report/report_lines.h"

namespace varnox {

// The lines of the report on a lookup that cannot go on (message as
// SigFatalMessage gives it) in the signature file named file.
void WriteSignatureFatalFrame(ReportLines& lines, std::string_view message, std::string_view file);

// The lines of the report on a failed start-up self-test for reason; the
// program then waits for ENTER and ends with exit 9.
void WriteSignatureVersionReport(ReportLines& lines, std::string_view reason);

}  // namespace varnox

#endif  // VARNOX_REPORT_SIGNATURE_FATAL_H_
