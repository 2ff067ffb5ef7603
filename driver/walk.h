// The three ways of naming what to scan; each hands files to ScanFile.
#ifndef VARNOX_DRIVER_WALK_H_
#define VARNOX_DRIVER_WALK_H_

#include <string>

namespace varnox {

// Walks the tree below an absolute directory path.
void ScanTree(const std::string& path);
// Scans the entries matching a file mask (which may have a directory part).
void ScanMask(const std::string& mask);
// Scans every file named, one per line, in a text file (exit 8 if unreadable).
void ScanListFile(const std::string& list_name);

}  // namespace varnox

#endif  // VARNOX_DRIVER_WALK_H_
