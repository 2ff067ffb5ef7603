// Reading the program's options from its command line, once at start-up.
#ifndef VARNOX_CLI_PARSE_OPTIONS_H_
#define VARNOX_CLI_PARSE_OPTIONS_H_

#include "cli/command_line.h"
#include "scanner/options.h"

namespace varnox {

// The default thread count: the online processors, at most 8.
int DefaultThreads();

// Reads every option from the parameters, by the switch rules of
// CommandLine (case-insensitive prefixes, "-x-" off, "-x+" on).
Options ParseOptions(const CommandLine& args);

}  // namespace varnox

#endif  // VARNOX_CLI_PARSE_OPTIONS_H_
