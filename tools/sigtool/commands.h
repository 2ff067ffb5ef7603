// The commands of varnox-sig, apart from main() so tests can run them.
#ifndef VARNOX_TOOLS_SIGTOOL_COMMANDS_H_
#define VARNOX_TOOLS_SIGTOOL_COMMANDS_H_

#include <ostream>
#include <string>
#include <vector>

namespace varnox::sigtool {

// args without the program name. Returns the exit code: 0 done, 1 the
// command failed, 2 the command line was wrong.
int RunSigTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_COMMANDS_H_
