// DOS-style directory searches over the Linux file status, and wildcard matching.
#include "cli/directory_listing.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnox {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match with one back-tracking point: the last "*" seen.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // A "*" in the mask is a wildcard even where the name holds a "*" too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool DirListing::Admit(std::string_view name, const struct stat& st) {
  std::uint8_t attr = 0;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  // Hidden, system and directory entries need their bit in the mask.
  if ((attr & ~attr_mask_ & (kAttrHidden | kAttrSysFile | kAttrDirectory)) != 0) return false;
  entry_.name = name;
  entry_.size = static_cast<std::int64_t>(st.st_size);
  entry_.attr = attr;
  entry_.regular = S_ISREG(st.st_mode);
  entry_.link = false;
  entry_.device = static_cast<std::uint64_t>(st.st_dev);
  entry_.inode = static_cast<std::uint64_t>(st.st_ino);
  entry_.links = static_cast<std::uint64_t>(st.st_nlink);
  return true;
}

bool DirListing::FindFirst(const std::string& mask, std::uint8_t attr) {
  FindClose();
  error_ = 0;
  attr_mask_ = attr;
  // A name cannot hold a NUL byte; such a mask names nothing at all rather
  // than the file its first part would name.
  if (mask.find('\0') != std::string::npos) return false;
  std::size_t slash = mask.rfind('/');
  std::string dir = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? mask : mask.substr(slash + 1);
  struct stat st;
  if (name.find_first_of("?*") == std::string::npos) {
    // One named entry.
    if (::stat(mask.c_str(), &st) != 0) return false;
    return Admit(name, st);
  }
  if (!OpenForListing(::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC)))
    return false;
  pattern_ = name;
  return FindNext();
}

bool DirListing::FindFirstIn(int dir_fd, std::uint8_t attr) {
  FindClose();
  error_ = 0;
  attr_mask_ = attr;
  // "." is the directory itself; reading it needs read permission, as
  // opendir on its path would.
  if (!OpenForListing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) return false;
  pattern_.assign(1, '*');
  return FindNext();
}

bool DirListing::OpenForListing(int fd) {
  error_ = fd < 0 ? errno : 0;
  if (fd < 0) return false;
  fd_ = fd;
  // The room for the entries is kept from one directory to the next.
  if (buffer_ == nullptr) buffer_ = std::make_unique<char[]>(kBufferSize);
  used_ = filled_ = 0;
  return true;
}

const struct dirent64* DirListing::ReadEntry() {
  if (used_ >= filled_) {
    // Read on an error as at the end: the entries read so far stand.
    ssize_t n = ::getdents64(fd_, buffer_.get(), kBufferSize);
    if (n <= 0) return nullptr;
    filled_ = static_cast<std::size_t>(n);
    used_ = 0;
  }
  const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + used_);
  used_ += d->d_reclen;
  return d;
}

bool DirListing::OpenListed(const char* name, struct stat* st) {
  // Opened without blocking: a name turned into a pipe since the listing
  // returns at once.
  int fd = OpenToScan(fd_, name);
  if (fd < 0) return false;
  if (fd >= below_fd_ || ::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return false;
  }
  opened_ = OpenedFile(fd, static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino),
                       st->st_size > 0 ? static_cast<std::uint64_t>(st->st_size) : 0);
  return true;
}

bool DirListing::FindNext() {
  opened_.Reset();
  if (fd_ < 0) return false;
  while (const struct dirent64* d = ReadEntry()) {
    // The name's length is found once for the tests below.
    const std::string_view name(d->d_name);
    if (!WildcardMatch(pattern_, name)) continue;
    if (skip_dots_ && (name == "." || name == "..")) continue;
    struct stat st;
    if (d->d_type == DT_REG && may_open_ && may_open_(name) && OpenListed(d->d_name, &st)) {
      if (Admit(name, st)) {
        entry_.link = false;
        return true;
      }
      opened_.Reset();
      continue;
    }
    if (::fstatat(fd_, d->d_name, &st, 0) != 0) continue;
    if (Admit(name, st)) {
      entry_.link = d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
      return true;
    }
  }
  return false;
}

void DirListing::FindClose() {
  opened_.Reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace varnox
