// The program body: options, start-up, the scan targets and the closing.
#ifndef VARNOX_CLI_PROGRAM_H_
#define VARNOX_CLI_PROGRAM_H_

namespace varnox {

// Runs the whole program and returns its exit code; the console, the log and
// standard output are closed by then.
int RunProgram(int argc, char** argv);

}  // namespace varnox

#endif  // VARNOX_CLI_PROGRAM_H_
