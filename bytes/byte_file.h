// A scanned file opened for reading: its first 64 KiB kept in memory once
// read, so that every engine takes its bytes from there instead of the disk.
// Its bytes come from a descriptor or from a span of memory (a container's
// member), read the same way.
#ifndef VARNOX_BYTES_BYTE_FILE_H_
#define VARNOX_BYTES_BYTE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnox {

// What the caller's directory listing found a name to be, if it looked.
enum class ListedAs : std::uint8_t { kUnknown, kRegular, kOther };

// A directory kept open while its files wait to be scanned, so that each of
// them is opened relative to it instead of by its whole path again.
class OpenDirectory {
 public:
  // Takes over fd (closed at the end; -1 for none).
  explicit OpenDirectory(int fd) : fd_(fd) {}
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class ByteFile;

// A regular file that the walk opened while it listed the directory, with
// the status read on the descriptor: the scan reads this descriptor and
// does not look the name up again. Owns the descriptor until a ByteFile
// adopts it; moves, never copies.
class OpenedFile {
 public:
  OpenedFile() = default;
  OpenedFile(int fd, std::uint64_t device, std::uint64_t inode, std::uint64_t size)
      : fd_(fd), dev_(device), ino_(inode), size_(size) {}
  ~OpenedFile() { Reset(); }
  OpenedFile(OpenedFile&& other) noexcept { *this = static_cast<OpenedFile&&>(other); }
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The size the descriptor's status gave.
  std::uint64_t size() const { return size_; }
  // Closes the descriptor, if one is held.
  void Reset();

 private:
  friend bool AdoptOpenedFile(ByteFile* file, OpenedFile* opened);
  int fd_ = -1;
  std::uint64_t dev_ = 0, ino_ = 0, size_ = 0;
};

class ByteFile {
 public:
  // The start of the file is read into the cache as the engines ask for it,
  // a block at a time; beyond it one block is read where it is asked for.
  static constexpr std::size_t kCacheSize = 65536;
  static constexpr std::size_t kBlockSize = 16384;

  ByteFile() = default;
  ~ByteFile() { Close(); }
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  bool is_open() const { return fd_ >= 0 || memory_ != nullptr; }
  // The descriptor the bytes come from (owned by this object); -1 for a
  // span of memory.
  int fd() const { return fd_; }
  // Device and inode of the open file: what an erasure must find again
  // (0 for a span of memory).
  std::uint64_t device() const { return dev_; }
  std::uint64_t inode() const { return ino_; }
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // True once a read failed (not merely found the end).
  bool read_error() const { return read_error_; }
  // Why the last open or the first failed read failed (errno); 0 when the
  // open only found no regular file, which is left alone on purpose.
  int error_number() const { return error_number_; }
  // The length of the hole that begins at offset: a stretch the file system
  // keeps no blocks for, which reads as zero bytes, cut at size(). 0 when
  // offset lies in data, in the cached start or at size() and beyond, or when
  // the file system does not tell. Readers that count zero bytes without
  // looking at them pass over a sparse file in the time its data takes.
  // Moves the descriptor's offset, which no read here uses.
  std::uint64_t HoleAt(std::uint64_t offset);

  // Copies up to n bytes at offset into buffer; returns how many arrived
  // (0 for a negative offset, at the end of the file, or on an error).
  std::size_t ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t n);
  // The bytes from offset on, as many as lie in one buffer: *data points
  // into this object and stays valid until the next call. 0 at the end of
  // the file or on an error.
  std::size_t View(std::uint64_t offset, const std::uint8_t** data);
  // Appends the whole file from its first byte to *bytes; false on an error.
  bool ReadAll(std::string* bytes);
  // Closes the file; false when closing reported an error.
  bool Close();

 private:
  friend bool OpenForRead(ByteFile* file, const std::string& path);
  friend bool OpenListedFile(ByteFile* file, const std::string& path);
  friend bool OpenListedFileAt(ByteFile* file, const OpenDirectory& dir, const char* name);
  friend void OpenMemory(ByteFile* file, const std::uint8_t* data, std::size_t size);
  friend bool OpenDescriptor(ByteFile* file, int fd);
  friend bool AdoptOpenedFile(ByteFile* file, OpenedFile* opened);
  bool Adopt(int fd);
  // Reads on into the cache until it holds want bytes or the file ends.
  void Extend(std::size_t want);
  // One pread, interrupted calls repeated; -1 on an error.
  long PreadSome(std::uint8_t* buffer, std::size_t n, std::uint64_t offset);

  int fd_ = -1;
  const std::uint8_t* memory_ = nullptr;  // the span read instead of fd_
  std::uint64_t dev_ = 0, ino_ = 0, size_ = 0;
  // What HoleAt found last: [known_begin_, known_end_) is data, or a hole
  // when known_hole_. Readers that follow one another ask for the same
  // places again.
  std::uint64_t known_begin_ = 0, known_end_ = 0;
  bool known_hole_ = false;
  bool read_error_ = false;
  int error_number_ = 0;
  bool cache_ended_ = false;  // no byte follows the cached ones
  std::size_t cached_ = 0;
  std::uint64_t block_offset_ = 0;
  std::size_t block_length_ = 0;
  std::uint8_t cache_[kCacheSize];
  std::uint8_t block_[kBlockSize];
};

// Opens name (relative to the directory dir, or AT_FDCWD) read-only to be
// scanned, returning the descriptor or -1 with errno set. Run as root, the
// scan leaves the file's access time as it was: mail readers tell unread
// mail by an access time older than the last change, and other tools tell
// what was used lately, so a scan of a mail spool or a file server must not
// look like every file was read. Only the open: the file type is the
// caller's to check.
int OpenToScan(int dir, const char* name);

// Opens path read-only, with one retry. Only regular files (links followed)
// are opened: a pipe, socket, device or directory is never touched, so the
// scan cannot hang on a pipe nor set off a device. True when open.
bool OpenForRead(ByteFile* file, const std::string& path);
// The same for a name whose status the directory listing has just read and
// found a regular file: no second look at the name before the open. The
// open descriptor is still checked.
bool OpenListedFile(ByteFile* file, const std::string& path);
// The same for a name in a directory held open.
bool OpenListedFileAt(ByteFile* file, const OpenDirectory& dir, const char* name);
// Opens a span of memory as a file of size bytes, such as a container's
// member: the bytes stay the caller's and must outlive the reads. Never
// fails; an empty span is an empty file.
void OpenMemory(ByteFile* file, const std::uint8_t* data, std::size_t size);
// Opens a duplicate of fd, which the caller keeps (a member spooled to a
// temporary file): read from offset 0 as any file. False when fd is no
// regular file or cannot be duplicated.
bool OpenDescriptor(ByteFile* file, int fd);
// Takes over the descriptor the walk opened (opened is left empty): its
// status was read on the descriptor already, so no call is made. False
// when opened holds none.
bool AdoptOpenedFile(ByteFile* file, OpenedFile* opened);
// Opens a name as the listing found it: an entry listed as no regular file
// is not opened at all, one not looked at is checked by OpenForRead.
// A file listed in a directory held open (dir, may be null) is opened
// relative to it, by the last part of path.
bool OpenScannedFile(ByteFile* file, const std::string& path, ListedAs listed,
                     const OpenDirectory* dir = nullptr);

}  // namespace varnox

#endif  // VARNOX_BYTES_BYTE_FILE_H_
