// Arbitrary bytes as a script file: plain, behind the Script Encoder
// header, behind a type library header, and as a web request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script_byte_source.h"
#include "script/script_engine.h"

namespace {

void ScanWithPrefix(const std::string& prefix, const std::uint8_t* data, std::size_t size) {
  std::string bytes = prefix;
  bytes.append(reinterpret_cast<const char*>(data), size);
  varnox::MemoryByteSource source(bytes.data(), bytes.size());
  varnox::ScriptSearchKey(varnox::ScanScriptSource(source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnox::MemoryByteSource source(data, size);
  varnox::ScanScriptSource(source);
  ScanWithPrefix("#@~^AAAAAA==", data, size);
  ScanWithPrefix("GET /default.ida?", data, size);
  if (size < 4096) ScanWithPrefix("MSFT" + std::string(1012, ' '), data, size);
  return 0;
}
