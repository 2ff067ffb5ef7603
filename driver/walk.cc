// The scan targets: the directory walk, the file mask and the list file.
#include "driver/walk.h"

#include <linux/magic.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <cstdio>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "driver/list_file.h"
#include "driver/listing.h"

namespace varnox {
namespace {

// Directory paths stay below the old 256-byte limit; the limit also ends
// the walk through a cycle of directory links.
constexpr std::size_t kMaxDirectoryPath = 255;

bool IsRoot(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// A directory's identity, links followed.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct DirIdHash {
  std::size_t operator()(const DirId& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 31 + id.dev);
  }
};

bool IdentityOf(const std::string& path, DirId* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = DirId{st.st_dev, st.st_ino};
  return true;
}

// Kernel file systems hold no files of a user's: their entries describe the
// running system (every process's root, devices, kernel state), and walking
// them never ends or sets things off. They are told by the file system's
// type, wherever the walk meets them, not by a name such as "/proc".
bool IsPseudoFileSystem(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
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

// A file goes to the sink unless the filter leaves it out.
bool HandFile(const std::string& path, std::int64_t size, ListedAs listed, std::string_view tree_root,
              const WalkFilter& filter, WalkSink& sink,
              const std::shared_ptr<const OpenDirectory>& dir = nullptr) {
  SkipReason reason;
  if (filter.Skip(path, size, &reason)) {
    sink.Skipped(path, size, reason);
    return true;
  }
  return sink.File(path, size, listed, tree_root, dir);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Links to directories are followed, with two exceptions. A link back to a
// directory being walked (a cycle) is not, and below a directory entered
// through a link, a link to a directory walked already is not: webs of links
// (as /sys has everywhere) would otherwise walk the same directories again
// and again, doubling at every level until the path limit ends it.
struct WalkedDirectories {
  std::string root;                          // real path of the tree's start
  std::unordered_set<DirId, DirIdHash> ids;  // walked in this run
  std::vector<DirId> ancestors;              // being walked
  int depth = 0;
  int links_entered = 0;  // directories on the current path entered by a link
};

bool IsAncestor(const WalkedDirectories& walked, const DirId& id) {
  for (const DirId& a : walked.ancestors)
    if (a == id) return true;
  return false;
}

bool FollowLink(const WalkedDirectories& walked, const DirId& id) {
  if (IsAncestor(walked, id)) return false;
  return walked.links_entered == 0 || walked.ids.count(id) == 0;
}

// One directory of the walk: its files go to the sink in listing order, its
// subdirectories are walked where they stand in the listing. False once the
// sink asked to stop; every level above then stops too.
bool WalkDirectory(const std::string& path, WalkedDirectories& walked, bool chdir_errors,
                   const WalkFilter& filter, WalkSink& sink) {
  if (path.size() > kMaxDirectoryPath) {
    sink.Error(WalkError::kPathTooLong, path);
    return true;
  }
  const bool root = IsRoot(path);
  DirId self{};
  bool known = IdentityOf(path, &self);
  if (known) walked.ids.insert(self);
  bool by_link = walked.depth > 0 && IsLink(path);
  struct Level {
    WalkedDirectories& w;
    bool known, by_link;
    Level(WalkedDirectories& walked, const DirId& id, bool k, bool l) : w(walked), known(k), by_link(l) {
      ++w.depth;
      if (known) w.ancestors.push_back(id);
      if (by_link) ++w.links_entered;
    }
    ~Level() {
      --w.depth;
      if (known) w.ancestors.pop_back();
      if (by_link) --w.links_entered;
    }
  } level(walked, self, known, by_link);
  DirListing listing;
  bool found = listing.FindFirst(path + "/*", kAttrAnyButVolume);
  // The scanners open this directory's files relative to it; it stays open
  // until the last of them is scanned. The walk lets go of it while it walks
  // a subdirectory, so that a deep tree holds no more descriptors than its
  // listings do.
  std::shared_ptr<const OpenDirectory> open_dir;
  while (found) {
    const SearchRec& e = listing.entry();
    if (!e.IsDirectory()) {
      if (open_dir == nullptr)
        open_dir = std::make_shared<const OpenDirectory>(::fcntl(listing.fd(), F_DUPFD_CLOEXEC, 0));
      if (!HandFile(path + "/" + e.name, e.size, ListedOf(e), walked.root, filter, sink, open_dir))
        return false;
    } else if (!(root && e.name == "proc") && e.name != "." && e.name != "..") {
      // Entering the directory is the test whether it can be walked.
      std::string child = path + "/" + e.name;
      DirId id;
      if (filter.Excluded(child)) {
        // Left out with everything below it.
      } else if (IsLink(child) && IdentityOf(child, &id) && !FollowLink(walked, id)) {
        // A cycle, or a web of links: walked already.
      } else if (IsPseudoFileSystem(child)) {
        // Not listed at all.
      } else if (::chdir(child.c_str()) == 0) {
        open_dir.reset();
        if (!WalkDirectory(child, walked, chdir_errors, filter, sink)) return false;
      } else if (chdir_errors) {
        sink.Error(WalkError::kCannotEnter, child);
      }
    }
    found = listing.FindNext();
  }
  listing.FindClose();
  if (::chdir("..") != 0) {
    // The walk hands on absolute paths only; nothing relies on this.
  }
  return true;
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
  return HandFile(path, size, ListedAs::kUnknown, {}, filter, sink);
}

bool ScanTree(const std::string& path, bool chdir_errors, const WalkFilter& filter,
              WalkSink& sink) {
  WalkedDirectories walked;
  if (path.size() <= kMaxDirectoryPath) {
    if (IsPseudoFileSystem(path)) return true;
    char real[PATH_MAX];
    walked.root = ::realpath(path.c_str(), real) != nullptr ? real : path;
  }
  return WalkDirectory(path, walked, chdir_errors, filter, sink);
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
    if (!HandFile(dir + listing.entry().name, listing.entry().size, ListedOf(listing.entry()), {}, filter,
                  sink)) return false;
  }
  return true;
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
  ListFileReader reader(list, nul_separated);
  std::string line;
  DirListing listing;
  bool go_on = true;
  *named = 0;
  while (go_on && reader.Next(&line)) {
    // The empty name after a final NUL (or a stray one) names nothing.
    if (nul_separated && line.empty()) continue;
    // A name longer than any path is reported by its start and not looked up.
    if (!reader.cut() && listing.FindFirst(line, kAttrAnyFile)) {
      ++*named;
      go_on = HandFile(line, listing.entry().size, ListedOf(listing.entry()), {}, filter, sink);
    } else {
      sink.Error(WalkError::kListEntry, line);
    }
    listing.FindClose();
  }
  if (list != stdin) std::fclose(list);
  return go_on;
}

}  // namespace varnox
