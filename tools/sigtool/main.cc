// varnox-sig: builds the signature files from their readable sources, reads
// them back, and prints what the engines see of a sample file.
#include <iostream>
#include <string>
#include <vector>

#include "tools/sigtool/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return varnox::sigtool::RunSigTool(args, std::cout, std::cerr);
}
