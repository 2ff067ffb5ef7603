// A DOS-style directory search on top of the Linux file status: first/next
// over a directory or a mask with "?" and "*" wildcards, yielding each
// entry's name, size and attributes.
#ifndef VARNOX_CLI_DIRECTORY_LISTING_H_
#define VARNOX_CLI_DIRECTORY_LISTING_H_

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bytes/byte_file.h"

namespace varnox {

// Attribute bits of a DOS directory entry.
enum : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSysFile = 0x04,
  kAttrVolumeId = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
inline constexpr std::uint8_t kAttrAnyButVolume = 55;  // every entry except a volume label
inline constexpr std::uint8_t kAttrAnyFile = 63;

struct SearchRec {
  std::string name;  // without directory
  std::int64_t size = 0;
  std::uint8_t attr = 0;
  bool regular = false;  // a regular file (links followed)
  bool link = false;     // the entry itself is a symbolic link (listed directories only)
  // The identity of what the entry names, links followed: a file reached
  // twice is examined once.
  std::uint64_t device = 0, inode = 0;
  std::uint64_t links = 0;  // hard links to it
  bool IsDirectory() const { return (attr & kAttrDirectory) != 0; }
};

// "*" matches any run of characters (none included), "?" exactly one;
// everything else matches itself, case counting.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// One search. The attributes come from the entry's status with links
// followed: a name beginning with "." is hidden, an entry its owner may not
// write is read-only, a directory (or a link to one) is a directory. An
// entry whose status cannot be read (a link to nothing) is not listed.
class DirListing {
 public:
  DirListing() = default;
  ~DirListing() { FindClose(); }
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // mask is a path whose last part may hold wildcards; without them it names
  // one entry. attr admits hidden, system and directory entries by its bits.
  // True when an entry was found; it is then in entry().
  bool FindFirst(const std::string& mask, std::uint8_t attr);
  // Every entry of the directory open at dir_fd (any descriptor of it, one
  // opened with O_PATH too), admitted by attr as FindFirst admits those of
  // "dir/*". The search reads a descriptor of its own, so dir_fd stays the
  // caller's, and no path is looked up again: a directory renamed or
  // replaced meanwhile is still the one listed.
  bool FindFirstIn(int dir_fd, std::uint8_t attr);
  // From the next search on, an entry the directory lists as a regular file
  // is opened (relative to the directory, without blocking) and its status
  // read on that descriptor instead of by its name, when may_open says yes
  // to its name: the open a scan needs anyway is the look at the name. An
  // entry that cannot be opened, or is no regular file once open, is looked
  // at by its name as any other, and so is one whose descriptor would be
  // numbered below_fd or higher: the files waiting to be scanned keep the
  // rest of the process's descriptors free. Empty: no entry is opened.
  void OpenRegularFiles(std::function<bool(std::string_view name)> may_open, int below_fd) {
    may_open_ = std::move(may_open);
    below_fd_ = below_fd;
  }
  // From the next search on, "." and ".." are passed over without a look at
  // them (a walk never enters them).
  void SkipDotEntries() { skip_dots_ = true; }
  bool FindNext();
  void FindClose();
  const SearchRec& entry() const { return entry_; }
  // The open file of the current entry when it was opened for its status
  // (see OpenRegularFiles); the caller may take it over. Closed at the next
  // entry otherwise.
  OpenedFile& opened() { return opened_; }
  // The errno of a directory that could not be opened for the search; 0
  // when it was, or when one entry was named.
  int error() const { return error_; }
  // The listed directory's descriptor while a search over it runs, else -1.
  int fd() const { return fd_; }

 private:
  bool Admit(std::string_view name, const struct stat& st);
  // Opens a listed regular file for its status; false leaves nothing open.
  bool OpenListed(const char* name, struct stat* st);

  // Takes over the descriptor of a directory opened for its entries; false
  // (with error_ set) when the open failed.
  bool OpenForListing(int fd);
  // The next entry as the kernel lists it; null at the end.
  const struct dirent64* ReadEntry();

  // The entries are read straight from the descriptor, a buffer at a time:
  // no status of the directory is asked for, as a directory stream would.
  static constexpr std::size_t kBufferSize = 32768;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0, filled_ = 0;
  std::string pattern_;
  std::uint8_t attr_mask_ = 0;
  SearchRec entry_;
  OpenedFile opened_;
  std::function<bool(std::string_view)> may_open_;
  int below_fd_ = 0;
  bool skip_dots_ = false;
  int error_ = 0;
};

}  // namespace varnox

#endif  // VARNOX_CLI_DIRECTORY_LISTING_H_
