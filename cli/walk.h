// The three ways of naming what to scan; each hands files, in walk order, to
// a sink.
#ifndef VARNOX_CLI_WALK_H_
#define VARNOX_CLI_WALK_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bytes/byte_file.h"
#include "report/scan_report.h"

namespace varnox {

class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // A file to scan, with its size and type as the listing read them; false
  // stops the walk (nothing after it is handed on). tree_root is the real
  // path of the walked tree, empty for a mask or list; dir, when not null,
  // is the file's directory held open for the scan.
  virtual bool File(const std::string& path, std::int64_t size, ListedAs listed,
                    std::string_view tree_root, const std::shared_ptr<const OpenDirectory>& dir) = 0;
  // A regular file the walk opened while listing it; the sink may take the
  // descriptor over (file is closed after the call otherwise). Its size is
  // the open descriptor's. By default it goes to File as a listed regular
  // file, to be opened by its name again.
  virtual bool FileOpened(const std::string& path, OpenedFile& file, std::string_view tree_root) {
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    file.Reset();
    return File(path, size, ListedAs::kRegular, tree_root, nullptr);
  }
  // error_number is the errno of a directory that cannot be entered.
  virtual void Error(WalkError error, const std::string& path, int error_number = 0) = 0;
  // A file the filter keeps from being examined.
  virtual void Skipped(const std::string& path, std::int64_t size, SkipReason reason) = 0;
  // Set once the run is to stop: the walk asks it between entries, so that
  // a stop signal ends even a walk that hands on no file (a list of missing
  // names, an endless list, a tree of excluded files).
  virtual const std::atomic<bool>* StopFlag() const { return nullptr; }
  bool Stopping() const {
    const std::atomic<bool>* flag = StopFlag();
    return flag != nullptr && flag->load(std::memory_order_relaxed);
  }
};

// A file or directory by device and inode, links followed.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

// What one run has met, by identity, whatever path reached it: the
// program's own files (log, JSON file, quarantine), which are never
// examined, the directories walked, which are not walked again, and the
// files that could be reached twice (named directly, through a link, or
// with more than one hard link), which are examined once. Only the walk's
// thread uses it.
class RunIdentities {
 public:
  void AddOwn(const FileId& id) { own_.insert(id); }
  bool IsOwn(const FileId& id) const { return !own_.empty() && own_.count(id) != 0; }
  // True the first time a directory is offered.
  bool FirstDirectory(const FileId& id) { return directories_.insert(id).second; }
  bool DirectoryWalked(const FileId& id) const { return directories_.count(id) != 0; }
  // True unless the file was handed on already; remembered when remember is
  // set (a file that cannot be reached again need not be).
  bool FirstFile(const FileId& id, bool remember) {
    if (remember) return files_.insert(id).second;
    return files_.empty() || files_.count(id) == 0;
  }

 private:
  std::unordered_set<FileId, FileIdHash> own_, directories_, files_;
};

// What the walk leaves out: entries whose name or full path matches an
// exclude mask (a directory is not entered), files over the size limit, and
// the quarantine directory, so that moved files are not found again. With
// a run's identities it also leaves out the program's own files and what
// the run reached already.
class WalkFilter {
 public:
  explicit WalkFilter(const Options& options, RunIdentities* identities = nullptr)
      : options_(options), identities_(identities) {}
  bool Excluded(std::string_view path) const;
  // False when no path at all can be excluded (no mask, no quarantine).
  bool MayExclude() const { return !options_.excludes.empty() || !options_.move_dir.empty(); }
  // Whether a file of this size is to be skipped, and why.
  bool Skip(std::string_view path, std::int64_t size, SkipReason* reason) const;
  // Null when the run keeps no identities.
  RunIdentities* identities() const { return identities_; }
  bool chdir_errors() const { return options_.chdir_errors; }

 private:
  const Options& options_;
  RunIdentities* identities_;
};

// Walks the tree below an absolute directory path; directories that cannot
// be entered are handed on as errors (they were not examined). The walk
// reaches every directory through the descriptor of the one above it and
// never changes the working directory. False when the sink stopped the
// walk.
bool ScanTree(const std::string& path, bool chdir_errors, const WalkFilter& filter,
              WalkSink& sink);
// Scans the entries matching a file mask (which may have a directory part).
// *matched tells whether the mask named any entry.
bool ScanMask(const std::string& mask, const WalkFilter& filter, WalkSink& sink, bool* matched);
// One regular file named as a target.
bool ScanOneFile(const std::string& path, std::int64_t size, const WalkFilter& filter,
                 WalkSink& sink);
// The list file of "-list=", opened for ScanListFile; null when it cannot be
// read (a directory is refused). "-" is standard input.
std::FILE* OpenListFile(const std::string& list_name);
// Every file named in the list, one per line, or ended by NUL bytes when
// nul_separated (names may then hold line ends); a directory named there is
// walked as a tree. The list is closed at the
// end unless it is standard input. *named counts the names that named a file.
bool ScanListFile(std::FILE* list, bool nul_separated, const WalkFilter& filter, WalkSink& sink,
                  std::uint64_t* named);

// The process's soft limit on open descriptors: UINT64_MAX for none, 0 when
// it cannot be read. What the walk and the scan's window may hold open is
// measured against it.
std::uint64_t DescriptorLimit();

}  // namespace varnox

#endif  // VARNOX_CLI_WALK_H_
