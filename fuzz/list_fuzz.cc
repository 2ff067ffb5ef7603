// Arbitrary bytes as a list file: the reader yields every line once, without
// its line end, and no more lines than the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* f = ::fmemopen(bytes.data(), bytes.size() == 0 ? 1 : bytes.size(), "rb");
  if (f == nullptr) return 0;
  if (bytes.empty()) std::fseek(f, 0, SEEK_END);  // fmemopen wants at least one byte
  varnox::ListFileReader reader(f);
  std::string line;
  std::size_t lines = 0, length = 0;
  while (reader.Next(&line)) {
    if (line.find('\n') != std::string::npos) __builtin_trap();
    ++lines;
    length += line.size();
    if (lines > size + 1) __builtin_trap();
  }
  std::fclose(f);
  std::size_t ends = 0;
  for (char c : bytes) ends += c == '\n';
  std::size_t expected = ends + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
  if (expected == 0) expected = 1;  // an empty file is one empty line
  if (lines != expected || length > size) __builtin_trap();
  return 0;
}
