// Reading signature files whole.
#include "sigfiles/sig_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bytes/byte_file.h"

namespace varnox {

bool ReadTrustedFile(const std::string& path, std::string* bytes, bool* close_failed,
                     std::string* untrusted) {
  *close_failed = false;
  untrusted->clear();
  // Only a regular file is opened.
  ByteFile file;
  if (!OpenForRead(&file, path)) return false;
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) {
    *untrusted = "its owner cannot be read";
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    *untrusted = "it is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *untrusted = "group or others may write it";
  }
  if (!untrusted->empty()) {
    file.Close();
    return false;
  }
  file.ReadAll(bytes);
  *close_failed = !file.Close();
  return true;
}

}  // namespace varnox
