// Arbitrary bytes as a script file: plain, behind the Script Encoder
// header, behind a type library header, and as a web request. The plain
// scan must come out the same with the byte-by-byte line reader and with
// the bytes handed out in small blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/line_reader_test_support.h"
#include "script/script_byte_source.h"
#include "script/script_engine.h"

namespace {

bool Same(const varnox::ScriptScan& a, const varnox::ScriptScan& b) {
  return a.keyword_trail == b.keyword_trail && a.hash_trail == b.hash_trail &&
         a.tag_trail == b.tag_trail && a.tag_hash_trail == b.tag_hash_trail &&
         a.score == b.score && a.script_flag == b.script_flag &&
         a.function_name == b.function_name && a.byte_count == b.byte_count &&
         a.file_size == b.file_size;
}

// The scan of the bytes three ways; any difference stops the fuzzer.
void Scan(const std::string& bytes) {
  varnox::MemoryByteSource source(bytes.data(), bytes.size());
  varnox::ScriptScan scan = varnox::ScanScriptSource(source);
  varnox::ScriptSearchKey(scan);
  varnox::MemoryByteSource reference_source(bytes.data(), bytes.size());
  varnox::ScriptScan reference =
      varnox::ScanScriptSourceWith(reference_source, varnox::testing_support::ReferenceReadLine);
  varnox::testing_support::BlockByteSource blocks(bytes, bytes.size() % 2 == 0 ? 7 : 64,
                                                  static_cast<std::uint32_t>(bytes.size()));
  varnox::ScriptScan in_blocks = varnox::ScanScriptSource(blocks);
  if (!Same(scan, reference) || !Same(in_blocks, reference)) std::abort();
}

void ScanWithPrefix(const std::string& prefix, const std::uint8_t* data, std::size_t size) {
  std::string bytes = prefix;
  bytes.append(reinterpret_cast<const char*>(data), size);
  Scan(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScanWithPrefix("", data, size);
  ScanWithPrefix("#@~^AAAAAA==", data, size);
  ScanWithPrefix("GET /default.ida?", data, size);
  if (size < 4096) ScanWithPrefix("MSFT" + std::string(1012, ' '), data, size);
  return 0;
}
