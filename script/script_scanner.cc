// The VBS/HTML/JS scanner on a file: read, keyed, looked up.
#include "script/script_scanner.h"

#include <cstdint>

#include "script/script_byte_source.h"
#include "script/script_engine.h"

namespace varnox {

bool ScanScriptPath(const std::string& path, ScriptScan* scan) {
  ByteFile file;
  if (!OpenForRead(&file, path)) return false;
  FileByteSource source(file);
  *scan = ScanScriptSource(source);
  // *scan is already filled when closing fails, so a false result can still leave a complete scan
  // behind.
  return file.Close();
}

Str255 ScriptSearchText(const std::string& path) {
  ScriptScan scan;
  // A file that cannot be opened, or whose close reports an error, gives the empty text rather
  // than a partial key.
  if (!ScanScriptPath(path, &scan)) return Str255();
  return ScriptSearchKey(scan);
}

Str255 ScanScriptFile(ByteFile& file, bool heuristics, SignatureLookup& names) {
  FileByteSource source(file);
  ScriptScan scan = ScanScriptSource(source);
  // The file size and score go to the lookup beside the key; the tests show the size decorating a
  // name and, under heuristics, the score naming an unknown script.
  return names.Name("wsm", ScriptSearchKey(scan).view(), scan.file_size, scan.score, heuristics);
}

}  // namespace varnox
