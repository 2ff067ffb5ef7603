// The varnox program: everything happens in RunProgram, and only here does the process end.
#include <csignal>

#include "cli/program.h"

int main(int argc, char** argv) {
  // A file-size limit must reach the log, the JSON file and a quarantine
  // copy as a failed write (EFBIG) that the run reports, not kill it midway.
  std::signal(SIGXFSZ, SIG_IGN);
  return varnox::RunProgram(argc, argv);
}
