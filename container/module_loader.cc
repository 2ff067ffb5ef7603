// The one-time load of the container module with dlopen, and the factory that waits for it.
#include "container/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace varnox::container {
namespace {

std::string ParentOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

std::string RunningProgram() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The factory of the first candidate that loads and accepts this interface;
// null when none does. No handle is ever closed: the factory and the
// readers it makes live in the module, and must stay valid for the whole run.
const ReaderFactory* Load() {
  std::string program = RunningProgram();
  if (program.empty()) return nullptr;
  for (const std::string& path : ModuleCandidates(program)) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    auto entry = reinterpret_cast<ReaderEntry>(::dlsym(handle, kReaderEntryName));
    const ReaderFactory* factory = entry != nullptr ? entry(kReaderInterface) : nullptr;
    if (factory != nullptr) return factory;
  }
  return nullptr;
}

class ModuleFactory final : public ReaderFactory {
 public:
  std::unique_ptr<Reader> Make(const Limits& limits) const override {
    // The initialisation of a function-local static runs once, and the
    // threads that arrive meanwhile wait for it; the pointer never changes
    // after.
    static const ReaderFactory* const loaded = Load();
    return loaded != nullptr ? loaded->Make(limits) : nullptr;
  }
};

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& program_path) {
  std::string bin = ParentOf(program_path);
  return {Join(bin, kModuleName), Join(ParentOf(bin), std::string("lib/varnox/") + kModuleName)};
}

const ReaderFactory& ModuleReaders() {
  static const ModuleFactory factory;
  return factory;
}

}  // namespace varnox::container
