// The entry point of the container module: the one symbol the program looks up after loading it.
#include "container/read/container_reader.h"
#include "container/reader.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const varnox::container::ReaderFactory*
varnox_container_readers(unsigned interface_version) {
  if (interface_version != varnox::container::kReaderInterface) return nullptr;
  return &varnox::container::BuiltInReaders();
}

// The program calls the entry through ReaderEntry: a change to either side
// must fail this build, not a run.
static_assert(std::is_same_v<decltype(&varnox_container_readers), varnox::container::ReaderEntry>);
