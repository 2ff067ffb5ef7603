// An unnamed temporary file that holds a member too long to keep in memory.
#ifndef VARNOX_CONTAINER_READ_SPOOL_H_
#define VARNOX_CONTAINER_READ_SPOOL_H_

#include <cstddef>
#include <cstdint>

namespace varnox::container {

// Made in $TMPDIR (else /tmp) with O_TMPFILE, so no name ever appears; where
// the file system refuses O_TMPFILE, by mkstemp and an immediate unlink.
class SpoolFile {
 public:
  SpoolFile() = default;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  ~SpoolFile() { Close(); }

  // Opens a fresh empty file; false with errno set when none can be made.
  bool Open();
  // Appends all n bytes; false with errno set on a failed write.
  bool Append(const std::uint8_t* bytes, std::size_t n);
  void Close();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_READ_SPOOL_H_
