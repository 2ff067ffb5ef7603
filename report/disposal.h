// Erasing and moving findings: what became of one, the disposer that does
// it, and the steps it is made of, each acting on descriptors (a directory
// opened without links, a copy that keeps holes).
#ifndef VARNOX_REPORT_DISPOSAL_H_
#define VARNOX_REPORT_DISPOSAL_H_

#include <string>
#include <string_view>

#include "scanner/file_scanner.h"
#include "scanner/options.h"

namespace varnox {

// What became of a finding under -del or -move.
enum class DisposalKind {
  kNone,           // neither was asked for, or a note
  kRemoved,
  kRemoveFailed,   // the name still exists after the erasure
  kOutsideTree,    // not touched: it lies outside the scanned tree
  kNotExamined,    // not touched: the name no longer is the examined file
  kMoved,
  kMoveFailed,     // the quarantine name was taken or could not be made
  kThroughLink,    // not touched: a named path passes through a link, or a
                   // move would have quarantined a link instead of the file
};

struct Disposal {
  DisposalKind kind = DisposalKind::kNone;
  std::string target;  // the quarantine path of a move
};

// Erases or moves a finding, only while its name still refers to the file
// that was examined and lies in the scanned tree.
class FindingDisposer {
 public:
  explicit FindingDisposer(const Options& options) : options_(options) {}
  // tree_root is the real path of the walked tree that held the file (empty
  // when the mask, the list or a file target named it: then no directory
  // on the way to the name may be a link).
  Disposal Dispose(const std::string& path, const ScanVerdict& verdict,
                   std::string_view tree_root) const;

 private:
  const Options& options_;
};

// Opens the directory dir (absolute, or relative to the working directory)
// without following a link in any of its components, the last one
// included. Returns the descriptor, or -1 with errno and *through_link
// telling whether a link stood in the way. use_openat2 false takes the walk one
// component at a time that stands in for openat2 on kernels without it.
int OpenDirectoryWithoutLinks(const std::string& dir, bool* through_link, bool use_openat2 = true);

// Copies the regular file behind from into to (empty, open for writing),
// by offset, leaving a hole wherever from has one: a sparse file stays
// sparse. False on any failed read or write (errno tells which); to may
// then hold part of the file.
bool CopyKeepingHoles(int from, int to);

}  // namespace varnox

#endif  // VARNOX_REPORT_DISPOSAL_H_
