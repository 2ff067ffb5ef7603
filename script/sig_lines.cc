// Reading signature files whole.
#include "script/sig_lines.h"

#include "driver/byte_file.h"

namespace varnox {

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* close_failed) {
  *close_failed = false;
  // Only a regular file is read: a signature name that is a pipe must not
  // hold the start-up waiting for a writer.
  ByteFile file;
  if (!OpenForRead(&file, path)) return false;
  // A read error keeps what arrived before it, as the end of the file would.
  file.ReadAll(bytes);
  *close_failed = !file.Close();
  return true;
}

}  // namespace varnox
