// The scan targets: the directory walk, the file mask and the list file.
#include "cli/walk.h"

#include <linux/magic.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <cstdio>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "cli/list_file.h"
#include "cli/directory_listing.h"
#include "sigfiles/locate.h"

namespace varnox {
namespace {

// Directory paths stay below the old 256-byte limit; the limit also ends
// the walk through a cycle of directory links.
constexpr std::size_t kMaxDirectoryPath = 255;

bool IsRoot(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// A descriptor the walk holds while it needs it.
class HeldFd {
 public:
  explicit HeldFd(int fd = -1) : fd_(fd) {}
  ~HeldFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileId IdentityOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens the directory name names relative to at (links followed, as a
// walk into a link to a directory goes on there), only to hold it: it can
// be entered, listed and told apart without its path being looked up again.
int HoldDirectory(int at, const char* name) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the walk may enter a held directory: the same search permission
// that changing into it would need (looking up "." in it asks for exactly
// that). Sets errno when not.
bool MayEnter(int dir_fd) {
  int probe = ::openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// Kernel file systems hold no files of a user's: their entries describe the
// running system (every process's root, devices, kernel state), and walking
// them never ends or sets things off. They are told by the file system's
// type, wherever the walk meets them, not by a name such as "/proc".
bool IsPseudoFileSystem(int dir_fd) {
  struct statfs fs;
  if (::fstatfs(dir_fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
      return true;
    default:
      return false;
  }
}

ListedAs ListedOf(const SearchRec& e) { return e.regular ? ListedAs::kRegular : ListedAs::kOther; }

// A file goes to the sink unless the filter leaves it out, it is one of the
// program's own files, or the run handed it on already. remember says
// whether this entry could reach the file a second time later (a name from
// a list or mask, a link, a file with more than one hard link): only those
// are kept, so that a plain tree costs no memory per file.
// opened, when it holds a descriptor, is the file as the listing opened it.
bool HandFile(const std::string& path, const SearchRec& e, std::string_view tree_root,
              const WalkFilter& filter, WalkSink& sink, bool remember,
              const std::shared_ptr<const OpenDirectory>& dir = nullptr,
              OpenedFile* opened = nullptr) {
  if (RunIdentities* ids = filter.identities(); ids != nullptr && e.regular) {
    FileId id{e.device, e.inode};
    if (ids->IsOwn(id)) return true;
    if (!ids->FirstFile(id, remember || e.link || e.links > 1)) return true;
  }
  SkipReason reason;
  if (filter.Skip(path, e.size, &reason)) {
    sink.Skipped(path, e.size, reason);
    return true;
  }
  if (opened != nullptr && opened->is_open()) return sink.FileOpened(path, *opened, tree_root);
  return sink.File(path, e.size, ListedOf(e), tree_root, dir);
}

// Links to directories are followed, but no directory is walked twice in a
// run, whatever path reaches it: a link back to a directory being walked (a
// cycle), a web of links (as /sys has everywhere), a link to a directory
// walked already and targets that overlap all reach it once. The program's
// own quarantine is never walked.
struct WalkedDirectories {
  std::string root;  // real path of the tree's start
  RunIdentities* run = nullptr;
  RunIdentities local;  // when the filter keeps no run identities
  RunIdentities& ids() { return run != nullptr ? *run : local; }
  // The files the walk opens while listing wait in the scan's window with
  // their descriptors; they may take at most half of the process's
  // descriptors (numbered below this), so that the scanners, the containers
  // and the reports always find one free.
  int open_below = static_cast<int>(std::min<std::uint64_t>(DescriptorLimit() / 2, INT_MAX));
};

// One directory of the walk, held at dir_fd (taken over): its files go to
// the sink in listing order, its subdirectories are walked where they stand
// in the listing. Everything below is reached through descriptors, never
// through the path text, which only names what is shown: a directory that
// is renamed, or replaced by a link, while the walk is inside it cannot
// lead the walk out of the tree, and the process's working directory is
// never touched. False once the sink asked to stop; every level above then
// stops too.
bool WalkDirectory(const std::string& path, int dir_fd, WalkedDirectories& walked,
                   bool chdir_errors, const WalkFilter& filter, WalkSink& sink) {
  DirListing listing;
  bool found = false;
  // The path of the entry at hand, its room kept from one entry to the next.
  std::string entry_path;
  auto entry_path_of = [&](std::string_view name) -> const std::string& {
    entry_path.assign(path).append(1, '/').append(name);
    return entry_path;
  };
  // A listed regular file is opened for its status, unless its path is left
  // out: an excluded file is never opened.
  listing.OpenRegularFiles(
      [&](std::string_view name) {
        return !filter.MayExclude() || !filter.Excluded(entry_path_of(name));
      },
      walked.open_below);
  listing.SkipDotEntries();
  {
    HeldFd held(dir_fd);
    if (path.size() > kMaxDirectoryPath) {
      sink.Error(WalkError::kPathTooLong, path);
      return true;
    }
    // The listing reads a descriptor of its own; the one held to reach the
    // directory is let go, so that each level holds only its listing.
    found = listing.FindFirstIn(held.get(), kAttrAnyButVolume);
  }
  const bool root = IsRoot(path);
  // Entered but not listable: nothing in it was examined.
  if (!found && listing.error() != 0) sink.Error(WalkError::kCannotEnter, path, listing.error());
  // The scanners open this directory's files relative to it; it stays open
  // until the last of them is scanned. The walk lets go of it while it walks
  // a subdirectory, so that a deep tree holds no more descriptors than its
  // listings do.
  std::shared_ptr<const OpenDirectory> open_dir;
  while (found) {
    if (sink.Stopping()) return false;
    const SearchRec& e = listing.entry();
    if (!e.IsDirectory()) {
      // Only a file that was not opened by the listing is opened relative
      // to the directory later.
      if (open_dir == nullptr && !listing.opened().is_open())
        open_dir = std::make_shared<const OpenDirectory>(::fcntl(listing.fd(), F_DUPFD_CLOEXEC, 0));
      if (!HandFile(entry_path_of(e.name), e, walked.root, filter, sink, false, open_dir,
                    &listing.opened()))
        return false;
    } else if (!(root && e.name == "proc") && e.name != "." && e.name != "..") {
      // Entering the directory is the test whether it can be walked.
      std::string child = path + "/" + e.name;
      FileId id{e.device, e.inode};
      if (filter.Excluded(child)) {
        // Left out with everything below it.
      } else if (walked.ids().IsOwn(id) || walked.ids().DirectoryWalked(id)) {
        // The quarantine, or walked already in this run.
      } else if (int child_fd = HoldDirectory(listing.fd(), e.name.c_str()); child_fd < 0) {
        sink.Error(WalkError::kCannotEnter, child, errno);
      } else if (IsPseudoFileSystem(child_fd)) {
        ::close(child_fd);  // not listed at all
      } else if (!MayEnter(child_fd)) {
        int error_number = errno;
        ::close(child_fd);
        sink.Error(WalkError::kCannotEnter, child, error_number);
      } else {
        // What was opened is what is walked: should the entry have been
        // swapped since it was listed, the directory now there is checked
        // again.
        struct stat st;
        FileId held_id = ::fstat(child_fd, &st) == 0 ? IdentityOf(st) : id;
        if (!(held_id == id) &&
            (walked.ids().IsOwn(held_id) || walked.ids().DirectoryWalked(held_id))) {
          ::close(child_fd);
        } else {
          open_dir.reset();
          if (child.size() <= kMaxDirectoryPath) walked.ids().FirstDirectory(held_id);
          if (!WalkDirectory(child, child_fd, walked, chdir_errors, filter, sink)) return false;
        }
      }
    }
    found = listing.FindNext();
  }
  return true;
}

// A directory named in a list is walked like a path target.
bool ScanListedDirectory(const std::string& name, const WalkFilter& filter, WalkSink& sink) {
  std::string path = AbsolutePath(name);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return ScanTree(path, filter.chdir_errors(), filter, sink);
}

}  // namespace

bool WalkFilter::Excluded(std::string_view path) const {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string& mask : options_.excludes) {
    if (WildcardMatch(mask, name) || WildcardMatch(mask, path)) return true;
  }
  if (!options_.move_dir.empty()) {
    std::string_view q = options_.move_dir;
    if (path == q || (path.starts_with(q) && path.size() > q.size() && path[q.size()] == '/'))
      return true;
  }
  return false;
}

bool WalkFilter::Skip(std::string_view path, std::int64_t size, SkipReason* reason) const {
  if (Excluded(path)) {
    *reason = SkipReason::kExcluded;
    return true;
  }
  if (options_.max_size >= 0 && size > options_.max_size) {
    *reason = SkipReason::kTooLarge;
    return true;
  }
  return false;
}

bool ScanOneFile(const std::string& path, std::int64_t size, const WalkFilter& filter,
                 WalkSink& sink) {
  SearchRec e;
  e.size = size;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    e.regular = true;
    e.device = static_cast<std::uint64_t>(st.st_dev);
    e.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  if (RunIdentities* ids = filter.identities(); ids != nullptr && e.regular) {
    FileId id{e.device, e.inode};
    if (ids->IsOwn(id) || !ids->FirstFile(id, true)) return true;
  }
  SkipReason reason;
  if (filter.Skip(path, size, &reason)) {
    sink.Skipped(path, size, reason);
    return true;
  }
  return sink.File(path, size, ListedAs::kUnknown, {}, nullptr);
}

bool ScanTree(const std::string& path, bool chdir_errors, const WalkFilter& filter,
              WalkSink& sink) {
  // The start is entered as the walk enters any directory below it.
  int dir_fd = HoldDirectory(AT_FDCWD, path.c_str());
  if (dir_fd < 0 || !MayEnter(dir_fd)) {
    int error_number = errno;
    if (dir_fd >= 0) ::close(dir_fd);
    sink.Error(WalkError::kCannotEnter, path, error_number);
    return true;
  }
  WalkedDirectories walked;
  walked.run = filter.identities();
  if (path.size() <= kMaxDirectoryPath) {
    if (IsPseudoFileSystem(dir_fd)) {
      ::close(dir_fd);
      return true;
    }
    char real[PATH_MAX];
    walked.root = ::realpath(path.c_str(), real) != nullptr ? real : path;
    struct stat st;
    if (::fstat(dir_fd, &st) == 0) {
      // A target inside one walked before, or the quarantine itself.
      FileId id = IdentityOf(st);
      if (walked.ids().IsOwn(id) || !walked.ids().FirstDirectory(id)) {
        ::close(dir_fd);
        return true;
      }
    }
  }
  return WalkDirectory(path, dir_fd, walked, chdir_errors, filter, sink);
}

bool ScanMask(const std::string& mask, const WalkFilter& filter, WalkSink& sink, bool* matched) {
  *matched = false;
  // Entries are named as the mask names them: with its directory part.
  std::size_t slash = mask.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
  DirListing listing;
  for (bool found = listing.FindFirst(mask, kAttrAnyButVolume); found;
       found = listing.FindNext()) {
    *matched = true;
    if (!HandFile(dir + listing.entry().name, listing.entry(), {}, filter, sink, true)) return false;
  }
  return true;
}

std::uint64_t DescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

std::FILE* OpenListFile(const std::string& list_name) {
  if (list_name == "-") return stdin;
  std::FILE* list = std::fopen(list_name.c_str(), "rb");
  struct stat st;
  if (list != nullptr && (::fstat(::fileno(list), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(list);
    list = nullptr;
  }
  return list;
}

bool ScanListFile(std::FILE* list, bool nul_separated, const WalkFilter& filter, WalkSink& sink,
                  std::uint64_t* named) {
  ListFileReader reader(list, nul_separated, sink.StopFlag());
  std::string line;
  DirListing listing;
  bool go_on = true;
  *named = 0;
  while (go_on && !sink.Stopping() && reader.Next(&line)) {
    // The empty name after a final NUL (or a stray one) names nothing.
    if (nul_separated && line.empty()) continue;
    // A name longer than any path is reported by its start and not looked up.
    if (!reader.cut() && listing.FindFirst(line, kAttrAnyFile)) {
      ++*named;
      go_on = listing.entry().IsDirectory()
                  ? ScanListedDirectory(line, filter, sink)
                  : HandFile(line, listing.entry(), {}, filter, sink, true);
    } else {
      sink.Error(WalkError::kListEntry, line);
    }
    listing.FindClose();
  }
  if (list != stdin) std::fclose(list);
  return go_on;
}

}  // namespace varnox
