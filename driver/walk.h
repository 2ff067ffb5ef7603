// The three ways of naming what to scan; each hands files, in walk order, to
// a sink.
#ifndef VARNOX_DRIVER_WALK_H_
#define VARNOX_DRIVER_WALK_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/reporter.h"

namespace varnox {

class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // A file to scan; false stops the walk (nothing after it is handed on).
  // tree_root is the real path of the walked tree, empty for a mask or list.
  virtual bool File(const std::string& path, std::int64_t size, std::string_view tree_root) = 0;
  virtual void Error(WalkError error, const std::string& path) = 0;
};

// Walks the tree below an absolute directory path; directories that cannot
// be entered are handed on only when chdir_errors is set. False when the sink
// stopped the walk.
bool ScanTree(const std::string& path, bool chdir_errors, WalkSink& sink);
// Scans the entries matching a file mask (which may have a directory part).
bool ScanMask(const std::string& mask, WalkSink& sink);
// The list file of "-list=", opened for ScanListFile; null when it cannot be
// read (a directory is refused).
std::FILE* OpenListFile(const std::string& list_name);
// Every file named, one per line, in the list (closed at the end).
bool ScanListFile(std::FILE* list, WalkSink& sink);

// The walk on the process-wide run: each file goes through ScanFile and a
// key press stops it (what tests drive).
void ScanTree(const std::string& path);

}  // namespace varnox

#endif  // VARNOX_DRIVER_WALK_H_
