#include "driver/program.h"

#include "driver/report.h"

namespace varnox {

void RunProgram(int, char**) { ExitWith(0); }

}  // namespace varnox
