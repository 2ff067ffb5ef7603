// The log file: opening it without following links, writing, and keeping its failures.
#include "report/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnox {
namespace {

// A log that is a pipe, a socket or a device would block the run or throw
// the report away; only a regular file is taken.
std::FILE* AdoptIfRegular(int fd, const char* mode) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

bool LogFile::Open(const std::string& path) {
  Close();
  // Appending needs an existing file; only a missing one is created, and a
  // new log starts with one empty line. Neither open follows a link: one
  // planted under the log's name would make the report grow another file.
  // O_NONBLOCK: a pipe named as the log must not wait for a reader before it
  // is refused.
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_APPEND);
  bool created = false;
  if (fd < 0) {
    if (errno != ENOENT) return false;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    created = true;
  }
  file_ = AdoptIfRegular(fd, "a");
  if (file_ == nullptr) return false;
  name_ = path;
  failed_ = false;
  failure_reported_ = false;
  if (created) std::fputc('\n', file_);
  return true;
}

void LogFile::Check() {
  if (file_ != nullptr && std::ferror(file_)) failed_ = true;
}

void LogFile::Line(std::string_view text) {
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  Check();
}

void LogFile::Raw(std::string_view bytes) {
  if (file_ == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  Check();
}

void LogFile::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
}

void LogFile::Close() {
  if (file_ == nullptr) return;
  if (std::fflush(file_) != 0) failed_ = true;
  std::fclose(file_);
  file_ = nullptr;
}

bool LogFile::TakeFailureToReport() {
  if (!failed_ || failure_reported_) return false;
  failure_reported_ = true;
  return true;
}

bool LogFile::Identity(std::uint64_t* dev, std::uint64_t* ino) const {
  struct stat st;
  if (file_ == nullptr || ::fstat(::fileno(file_), &st) != 0) return false;
  *dev = static_cast<std::uint64_t>(st.st_dev);
  *ino = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace varnox
