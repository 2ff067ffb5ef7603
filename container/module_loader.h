// Finding and loading the container module the first time a container is met.
#ifndef VARNOX_CONTAINER_MODULE_LOADER_H_
#define VARNOX_CONTAINER_MODULE_LOADER_H_

#include <string>
#include <vector>

#include "container/reader.h"

namespace varnox::container {

// The file name of the module.
inline constexpr const char* kModuleName = "varnox-containers.so";

// Where the module is looked for, in this order, for the program at
// program_path: beside it (the build tree), then lib/varnox beside its bin
// directory (an install).
std::vector<std::string> ModuleCandidates(const std::string& program_path);

// Readers from the module. The first Make of the process loads the module
// (once, whichever thread gets there first; the others wait for it), from
// the candidates of the running program (/proc/self/exe). When it cannot be
// loaded, or refuses this program's interface, every Make returns null.
// Nothing is loaded before the first Make: a run that meets no container
// never maps the archive and mail libraries.
const ReaderFactory& ModuleReaders();

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_MODULE_LOADER_H_
