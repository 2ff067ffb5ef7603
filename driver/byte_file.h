// A scanned file opened for reading bytes at given offsets.
#ifndef VARNOX_DRIVER_BYTE_FILE_H_
#define VARNOX_DRIVER_BYTE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnox {

class ByteFile {
 public:
  ByteFile() = default;
  ~ByteFile() { Close(); }
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The descriptor every engine reads through (owned by this object).
  int fd() const { return fd_; }
  // Device and inode of the open file: what an erasure must find again.
  std::uint64_t device() const { return dev_; }
  std::uint64_t inode() const { return ino_; }
  // Reads up to n bytes at offset; returns how many arrived (0 for a
  // negative offset, at the end of the file, or on an error).
  std::size_t ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n) const;
  void Close();

 private:
  friend bool OpenForRead(ByteFile* file, const std::string& path);
  int fd_ = -1;
  std::uint64_t dev_ = 0, ino_ = 0;
};

// Opens path read-only, with one retry. Only regular files (links followed)
// are opened: a pipe, socket, device or directory is never touched, so the
// scan cannot hang on a pipe nor set off a device. True when open.
bool OpenForRead(ByteFile* file, const std::string& path);

}  // namespace varnox

#endif  // VARNOX_DRIVER_BYTE_FILE_H_
