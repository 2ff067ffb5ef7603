// Erasing and moving findings (FindingDisposer): each step acts on one
// directory entry reached through descriptors, so that a name, a directory
// or a quarantine folder swapped during the scan cannot redirect it.
#include "report/disposal.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace varnox {
namespace {

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  // False when closing reported an error (an interrupted close has closed).
  bool Close() {
    int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
};

bool SameFile(const struct stat& st, const ExaminedFile& examined) {
  return static_cast<std::uint64_t>(st.st_dev) == examined.device &&
         static_cast<std::uint64_t>(st.st_ino) == examined.inode;
}

// ".varnox-" and twelve random letters and digits: a name nobody can
// count on in advance. A taken name is met by the caller's EEXIST.
std::string UniqueName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t v = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                      (static_cast<std::uint64_t>(::getpid()) << 17);
    for (unsigned char& b : bytes) {
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  std::string name = ".varnox-";
  for (unsigned char b : bytes) name += kLetters[b % 36];
  return name;
}

// The real path of an open directory.
std::string DescriptorPath(int fd) {
  char link[64], target[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, PATH_MAX);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the real path of a directory is the tree's root or lies below it.
bool IsInTree(std::string_view real, std::string_view root) {
  if (real.empty() || real[0] != '/') return false;
  if (root == "/" || real == root) return true;
  return real.size() > root.size() && real.starts_with(root) && real[root.size()] == '/';
}

// The components of a path, empty ones left out.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Creates every missing directory of an absolute path. This is the
// quarantine folder the user named, links on the way to it included.
bool MakeDirectories(const std::string& dir) {
  for (std::size_t p = 1; p <= dir.size(); ++p) {
    if (p < dir.size() && dir[p] != '/') continue;
    std::string part = dir.substr(0, p);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name taken out of its directory into a directory of this process's
// own, made beside it for the purpose (mode 0700): between the check of what
// the name held and the unlink or the move on, nobody but this process's
// user can rename or replace anything there. A scanned tree whose owner
// swaps names can swap the name before the rename aside, which the check
// then sees, but not the entry set aside after it.
//
// Where no directory can be made (a file system out of inodes or space, a
// directory at its link limit), the name is renamed aside to a unique name
// in its own directory instead: the check still sees what was renamed, and
// what is unlinked or moved on is that name, which only a user who may
// rename and unlink in the directory anyway could swap.
class SetAside {
 public:
  SetAside(int dir_fd, std::string base) : dir_fd_(dir_fd), base_(std::move(base)) {}
  ~SetAside() {
    PutBack();
    RemoveDirectory();
  }
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;

  // Renames the name aside; false (with errno) when that fails, ENOENT when
  // the name is gone.
  bool Take() {
    if (!MakeDirectory()) {
      if (errno != ENOSPC && errno != EDQUOT && errno != EMLINK) return false;
      for (int tries = 0; tries < 16; ++tries) {
        std::string name = UniqueName();
        if (::renameat2(dir_fd_, base_.c_str(), dir_fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
          name_ = name;
          holding_ = true;
          return true;
        }
        if (errno != EEXIST) return false;
      }
      return false;
    }
    // Into an empty directory only this process writes: nothing to replace.
    if (::renameat(dir_fd_, base_.c_str(), private_.get(), kInside) != 0) return false;
    name_ = kInside;
    holding_ = true;
    return true;
  }

  // Where the entry is now: a directory and a name in it.
  int fd() const { return private_.ok() ? private_.get() : dir_fd_; }
  const char* name() const { return name_.c_str(); }

  // The entry left its place aside: unlinked or moved on.
  void Gone() { holding_ = false; }

  // Renames the entry back to its name, never over a name made meanwhile.
  // When the name is taken again, the entry stays where it was set aside
  // (the private directory is then kept beside the name).
  void PutBack() {
    if (!holding_) return;
    holding_ = false;
    if (::renameat2(fd(), name(), dir_fd_, base_.c_str(), RENAME_NOREPLACE) == 0) return;
    // A file system without the no-replace rename: a second link, which is
    // never made over an existing name either.
    if (errno == EINVAL && ::linkat(fd(), name(), dir_fd_, base_.c_str(), 0) == 0 &&
        ::unlinkat(fd(), name(), 0) == 0)
      return;
    keep_directory_ = true;
  }

 private:
  static constexpr const char* kInside = "f";

  // Makes and enters the private directory; false with errno.
  bool MakeDirectory() {
    for (int tries = 0; tries < 16; ++tries) {
      std::string name = UniqueName();
      if (::mkdirat(dir_fd_, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      Fd fd(::openat(dir_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st;
      // The directory entered must be the one just made: a directory put in
      // its place by someone else is left alone.
      if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
          ::fchmod(fd.get(), 0700) != 0) {
        errno = EACCES;
        return false;
      }
      private_name_ = name;
      private_dev_ = st.st_dev;
      private_ino_ = st.st_ino;
      private_ = std::move(fd);
      return true;
    }
    return false;
  }

  // Removes the private directory, when its name still is that directory.
  void RemoveDirectory() {
    if (!private_.ok() || keep_directory_) return;
    struct stat st;
    if (::fstatat(dir_fd_, private_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == private_dev_ && st.st_ino == private_ino_)
      ::unlinkat(dir_fd_, private_name_.c_str(), AT_REMOVEDIR);
  }

  int dir_fd_;
  std::string base_;
  std::string name_;          // of the entry where it was set aside
  std::string private_name_;  // of the private directory, when there is one
  Fd private_;
  dev_t private_dev_ = 0;
  ino_t private_ino_ = 0;
  bool holding_ = false;
  bool keep_directory_ = false;
};

enum class AsideIs { kExamined, kLinkToExamined, kOther };

// What the entry set aside is. A link is not the file it points to: it is
// a link to the examined file when its text, read from the link itself and
// resolved from the directory it came from, reaches that file.
AsideIs WhatIsAside(const SetAside& aside, int dir_fd, const ExaminedFile& examined) {
  struct stat st;
  if (::fstatat(aside.fd(), aside.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return AsideIs::kOther;
  if (SameFile(st, examined)) return AsideIs::kExamined;
  if (!S_ISLNK(st.st_mode)) return AsideIs::kOther;
  char target[PATH_MAX + 1];
  ssize_t n = ::readlinkat(aside.fd(), aside.name(), target, PATH_MAX);
  if (n <= 0 || n >= PATH_MAX) return AsideIs::kOther;
  target[n] = '\0';
  return ::fstatat(dir_fd, target, &st, 0) == 0 && SameFile(st, examined) ? AsideIs::kLinkToExamined
                                                                          : AsideIs::kOther;
}

// The directories of the kept path below the quarantine folder, made and
// entered one at a time from a descriptor of the folder, never through a
// link: a link planted there fails the move instead of leading it out.
class QuarantineDirectories {
 public:
  QuarantineDirectories() = default;
  QuarantineDirectories(const QuarantineDirectories&) = delete;
  QuarantineDirectories& operator=(const QuarantineDirectories&) = delete;

  bool Open(const std::string& root, const std::vector<std::string>& parts) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok() && errno == ENOENT && MakeDirectories(root))
      fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return false;
    chain_.push_back(std::move(fd));
    for (const std::string& part : parts) {
      const int parent = chain_.back().get();
      bool made = ::mkdirat(parent, part.c_str(), 0700) == 0;
      if (!made && errno != EEXIST) return false;
      Fd next(::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.ok()) return false;
      made_.push_back(made ? part : std::string());
      chain_.push_back(std::move(next));
    }
    return true;
  }

  // The deepest directory: where the file goes.
  int fd() const { return chain_.back().get(); }

  // Removes the directories that Open made, deepest first, where they stayed
  // empty: a failed move leaves nothing behind.
  void Discard() {
    for (std::size_t i = made_.size(); i-- > 0;)
      if (!made_[i].empty()) ::unlinkat(chain_[i].get(), made_[i].c_str(), AT_REMOVEDIR);
    made_.clear();
  }

 private:
  std::vector<Fd> chain_;          // the folder, then each directory below it
  std::vector<std::string> made_;  // per directory below: its name if Open made it
};

// A copy of the examined file in the quarantine directory, made from the
// scan's descriptor into a file without a name (O_TMPFILE): it gets its name
// only when it is complete and on disk, so a failed or killed copy leaves
// nothing. Where the file system has no unnamed files, a temporary name
// stands in and is removed again on failure.
class QuarantineCopy {
 public:
  QuarantineCopy() = default;
  QuarantineCopy(const QuarantineCopy&) = delete;
  QuarantineCopy& operator=(const QuarantineCopy&) = delete;
  ~QuarantineCopy() {
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  }

  // False with errno when the copy could not be made completely.
  bool Make(int dir, const HeldFile* from, const ExaminedFile& examined) {
    dir_ = dir;
    struct stat st;
    if (from == nullptr || ::fstat(from->fd(), &st) != 0 || !SameFile(st, examined)) {
      errno = EBADF;
      return false;
    }
    fd_ = Fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd_.ok()) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
      for (int tries = 0; tries < 16 && !fd_.ok(); ++tries) {
        std::string name = UniqueName();
        fd_ = Fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600));
        if (fd_.ok())
          temp_ = name;
        else if (errno != EEXIST)
          return false;
      }
      if (!fd_.ok()) return false;
    }
    return CopyKeepingHoles(from->fd(), fd_.get()) && ::fsync(fd_.get()) == 0;
  }

  // Gives the copy its name in the quarantine directory, never over an
  // existing one (EEXIST). False with errno.
  bool Publish(const std::string& name) {
    if (temp_.empty()) {
      char proc[64];
      std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_.get());
      int rc = ::linkat(AT_FDCWD, proc, dir_, name.c_str(), AT_SYMLINK_FOLLOW);
      if (rc != 0 && errno == ENOENT)  // no /proc
        rc = ::linkat(fd_.get(), "", dir_, name.c_str(), AT_EMPTY_PATH);
      if (rc != 0) return false;
    } else {
      if (::linkat(dir_, temp_.c_str(), dir_, name.c_str(), 0) != 0) return false;
      ::unlinkat(dir_, temp_.c_str(), 0);
      temp_.clear();
    }
    if (!fd_.Close()) {
      ::unlinkat(dir_, name.c_str(), 0);
      errno = EIO;
      return false;
    }
    return true;
  }

 private:
  int dir_ = -1;
  Fd fd_;
  std::string temp_;  // the stand-in name, while it exists
};

// Where a file goes below the quarantine: the path of its directory below
// the tree's root, none when no walked tree held it.
std::vector<std::string> KeptPath(const std::string& dir_real, std::string_view tree_root) {
  if (tree_root.empty()) return {};
  return Components(tree_root == "/" ? std::string_view(dir_real)
                                     : std::string_view(dir_real).substr(tree_root.size()));
}

// The name that the report shows for a quarantined file.
std::string ShownTarget(const std::string& move_dir, const std::vector<std::string>& kept,
                        const std::string& name) {
  std::string target = move_dir;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target == "/") target.clear();
  for (const std::string& part : kept) target += "/" + part;
  return target + "/" + name;
}

Disposal Erase(int dir_fd, const std::string& base, const ExaminedFile& examined) {
  Disposal d;
  SetAside aside(dir_fd, base);
  if (!aside.Take()) {
    d.kind = errno == ENOENT ? DisposalKind::kNotExamined : DisposalKind::kRemoveFailed;
    return d;
  }
  if (WhatIsAside(aside, dir_fd, examined) == AsideIs::kOther) {
    d.kind = DisposalKind::kNotExamined;  // put back as it leaves
    return d;
  }
  // The examined file, or a link to it that the tree holds: the name goes.
  if (::unlinkat(aside.fd(), aside.name(), 0) != 0) {
    d.kind = DisposalKind::kRemoveFailed;
    return d;
  }
  aside.Gone();
  d.kind = DisposalKind::kRemoved;
  return d;
}

// One attempt at a move. Within a file system the entry set aside is renamed
// into the quarantine; across file systems the copy is made first, from the
// scan's descriptor, and the original is unlinked only once the copy has
// its name. *across turns true when a rename finds another file system
// after all (a second mount of the same one).
Disposal MoveOnce(int dir_fd, const std::string& base, const ExaminedFile& examined,
                  QuarantineDirectories& quarantine, bool* across, std::string* name) {
  Disposal d;
  d.kind = DisposalKind::kMoveFailed;
  QuarantineCopy copy;
  if (*across && !copy.Make(quarantine.fd(), examined.file.get(), examined)) return d;
  SetAside aside(dir_fd, base);
  if (!aside.Take()) {
    if (errno == ENOENT) d.kind = DisposalKind::kNotExamined;
    return d;
  }
  switch (WhatIsAside(aside, dir_fd, examined)) {
    case AsideIs::kExamined:
      break;
    case AsideIs::kLinkToExamined:
      // The quarantine would hold a link while the file stays where it is.
      d.kind = DisposalKind::kThroughLink;
      return d;
    case AsideIs::kOther:
      d.kind = DisposalKind::kNotExamined;
      return d;
  }
  for (int n = 0; n < 1000; ++n) {
    *name = n == 0 ? base : base + "." + std::to_string(n);
    if (*across) {
      if (!copy.Publish(*name)) {
        if (errno == EEXIST) continue;
        return d;
      }
      if (::unlinkat(aside.fd(), aside.name(), 0) != 0) {
        ::unlinkat(quarantine.fd(), name->c_str(), 0);
        return d;
      }
    } else if (::renameat2(aside.fd(), aside.name(), quarantine.fd(), name->c_str(),
                           RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      if (errno == EXDEV) {
        *across = true;
        return d;
      }
      // No no-replace rename here: a second link and the first one's
      // removal, which never replaces a name either.
      if (errno != EINVAL) return d;
      if (::linkat(aside.fd(), aside.name(), quarantine.fd(), name->c_str(), 0) != 0) {
        if (errno == EEXIST) continue;
        return d;
      }
      if (::unlinkat(aside.fd(), aside.name(), 0) != 0) {
        ::unlinkat(quarantine.fd(), name->c_str(), 0);
        return d;
      }
    }
    aside.Gone();
    d.kind = DisposalKind::kMoved;
    return d;
  }
  return d;
}

Disposal Move(int dir_fd, const std::string& base, const ExaminedFile& examined,
              const std::string& move_dir, const std::vector<std::string>& kept) {
  Disposal d;
  QuarantineDirectories quarantine;
  struct stat st;
  if (!quarantine.Open(move_dir, kept) || ::fstat(quarantine.fd(), &st) != 0) {
    quarantine.Discard();
    d.kind = DisposalKind::kMoveFailed;
    return d;
  }
  bool across = static_cast<std::uint64_t>(st.st_dev) != examined.device;
  std::string name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool was_across = across;
    d = MoveOnce(dir_fd, base, examined, quarantine, &across, &name);
    if (d.kind != DisposalKind::kMoveFailed || across == was_across) break;
  }
  if (d.kind == DisposalKind::kMoved) {
    d.target = ShownTarget(move_dir, kept, name);
  } else {
    quarantine.Discard();
  }
  return d;
}

// When the directory of the name cannot be opened: a directory that is gone
// no longer holds the examined file; any other error is a failure.
DisposalKind NoDirectory(int error, bool moving) {
  if (error == ENOENT || error == ENOTDIR) return DisposalKind::kNotExamined;
  return moving ? DisposalKind::kMoveFailed : DisposalKind::kRemoveFailed;
}

}  // namespace

int OpenDirectoryWithoutLinks(const std::string& dir, bool* through_link, bool use_openat2) {
  *through_link = false;
  if (dir.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  if (use_openat2) {
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ELOOP) *through_link = true;
    // Only a kernel (or a filter) without openat2 takes the walk below.
    if (errno != ENOSYS && errno != EPERM) return -1;
  }
  Fd at(::open(dir.starts_with("/") ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& part : Components(dir)) {
    if (!at.ok()) return -1;
    Fd next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      const int error = errno;
      struct stat st;
      if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        *through_link = true;
      at.Close();
      errno = error;
      return -1;
    }
    at = std::move(next);
  }
  return at.Release();
}

bool CopyKeepingHoles(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return false;
  const off_t size = st.st_size;
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(from, at, SEEK_DATA);
    off_t hole;
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      if (errno != EINVAL && errno != EOPNOTSUPP) return false;
      data = at;  // no word on holes: all of it is data
      hole = size;
    } else {
      hole = ::lseek(from, data, SEEK_HOLE);
      if (hole <= data || hole > size) hole = size;
    }
    if (data >= size) break;
    for (off_t p = data; p < hole;) {
      std::size_t want = static_cast<std::size_t>(std::min<off_t>(hole - p, buffer.size()));
      ssize_t n = ::pread(from, buffer.data(), want, p);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        hole = p;  // the file shrank meanwhile: the rest stays a hole
        break;
      }
      for (ssize_t done = 0; done < n;) {
        ssize_t w =
            ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), p + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (w == 0) errno = EIO;
          return false;
        }
        done += w;
      }
      p += n;
    }
    at = hole;
  }
  // The length, a hole at the end included.
  return ::ftruncate(to, size) == 0;
}

// Every erasure and move goes the same way: the name is renamed aside into
// a private directory beside it, what was renamed is checked to be the
// examined file, and only that entry is unlinked or moved on; anything else
// is renamed back. The name reported is what is disposed of: a link to the
// examined file that the tree holds is erased as a link (the file it points
// to is not touched, and is disposed of under its own name if the scan
// reaches it), and is kept under -move, where moving it would quarantine a
// link and leave the file.
Disposal FindingDisposer::Dispose(const std::string& path, const ScanVerdict& verdict,
                                  std::string_view tree_root) const {
  Disposal d;
  // A note says that a header describes no DOS program; it names no malware.
  // A container goes as a whole for a finding in any of its members (one
  // cannot be cut out of it), never for notes alone.
  const bool moving = !options_.move_dir.empty();
  if ((!options_.erase && !moving) || !verdict.HoldsErasableFinding()) return d;
  if (!verdict.examined.known) {
    d.kind = DisposalKind::kNotExamined;
    return d;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  Fd dir_fd;
  std::string dir_real;
  if (tree_root.empty()) {
    // A name given directly: its directory is reached without a link in
    // any component, or not at all.
    bool through_link = false;
    dir_fd = Fd(OpenDirectoryWithoutLinks(dir, &through_link));
    if (!dir_fd.ok()) {
      d.kind = through_link ? DisposalKind::kThroughLink : NoDirectory(errno, moving);
      return d;
    }
  } else {
    // A walked name: the walk follows links, and what counts is where the
    // directory really is.
    dir_fd = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd.ok()) {
      d.kind = NoDirectory(errno, moving);
      return d;
    }
    dir_real = DescriptorPath(dir_fd.get());
    if (!IsInTree(dir_real, tree_root)) {
      d.kind = DisposalKind::kOutsideTree;
      return d;
    }
  }
  if (base.empty() || base == "." || base == "..") {
    d.kind = DisposalKind::kNotExamined;
    return d;
  }
  if (!moving) return Erase(dir_fd.get(), base, verdict.examined);
  return Move(dir_fd.get(), base, verdict.examined, options_.move_dir,
              KeptPath(dir_real, tree_root));
}

}  // namespace varnox
