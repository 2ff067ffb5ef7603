// The program's options, read once from the parameter text at start-up; the
// walk, the scanners and the report read this struct and nothing else.
#ifndef VARNOX_SCANNER_OPTIONS_H_
#define VARNOX_SCANNER_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "container/limits.h"

namespace varnox {

struct Options {
  std::string param_text;     // the joined parameters, shown as the command line
  std::string first_path;     // the first target; empty when none is named
  std::vector<std::string> targets;  // every path named, absolute, in order
  bool show_usage = false;    // asked for, or nothing to scan
  bool log_switch = false;    // "-log" itself (also set by "-logall")
  bool log_all = false;       // "-logall"
  bool log = false;           // a log is written
  bool log_del = false;       // "-logdel"
  std::string log_name;       // "./varnox.log" unless named
  bool heuristics = false;    // "-heur"
  bool scan_all = false;      // "-all"
  bool erase = false;         // "-del" or "-remove"
  bool chdir_errors = false;  // "-cde"
  bool debug = false;
  bool mask = false;          // "-file="
  std::string mask_text;
  bool list = false;          // "-list="
  std::string list_name;
  bool list_nul = false;      // "-null": the list's names end with NUL bytes
  int threads = 1;            // scanning threads; 1 scans in the walking thread
  bool json = false;          // "-json": the JSON-lines report
  std::string json_name;      // "-json=FILE"; empty for standard output
  std::vector<std::string> excludes;  // "-exclude=MASK", each one given
  std::int64_t max_size = -1;         // "-maxsize=SIZE"; -1 for no limit
  std::string move_dir;       // "-move=DIR", absolute; empty when not moving
  bool version = false;       // "-version" or "--version"
  bool quiet = false;         // "-quiet": findings, "Not examined" lines, warnings and fatal reports only
  bool unpack = true;         // archives, compressed files and mail are opened; "-nounpack" keeps them shut
  container::Limits unpack_limits;  // "-unpackdepth=" and the other limits of what is opened
  // Words of the command line that no switch takes, and values that cannot
  // be read: each becomes one warning line on standard error.
  std::vector<std::string> warnings;
  // A switch given a value it cannot take: the one-line error that ends the
  // run with exit 7 before anything is scanned; empty when all is well.
  std::string error;
};

}  // namespace varnox

#endif  // VARNOX_SCANNER_OPTIONS_H_
