// The bytes of one file for the script scanner, handed out one at a time
// from a buffer: a file is read in 16 KiB blocks, a memory block (for the
// fuzzer and the tools) is used as it stands.
#ifndef VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
#define VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnox {

class ScriptByteSource {
 public:
  virtual ~ScriptByteSource() = default;

  // The next byte, or -1 at the end.
  int Next() {
    if (pos_ != end_ || Refill()) return *pos_++;
    return -1;
  }
  bool AtEnd() { return pos_ == end_ && !Refill(); }

  // Continues reading at offset (from the start); past the end reads nothing.
  virtual void Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Size() = 0;

 protected:
  // Makes [pos_, end_) hold the next bytes; false at the end.
  virtual bool Refill() = 0;

  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
};

class MemoryByteSource : public ScriptByteSource {
 public:
  MemoryByteSource(const void* data, std::size_t size);
  void Seek(std::uint64_t offset) override;
  std::uint64_t Size() override { return size_; }

 protected:
  bool Refill() override { return false; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// Reads a file through a 16 KiB buffer inside the object. Once a read
// returns nothing (end, error, a file that shrank) the source stays at its
// end until the next Seek.
class FileByteSource : public ScriptByteSource {
 public:
  static constexpr std::size_t kBlockSize = 16384;

  FileByteSource() = default;
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens read-only; false when the file cannot be opened.
  bool Open(const std::string& path);
  // Reads a descriptor opened and owned elsewhere, from its first byte on.
  void Attach(int fd);
  // Closes the file (an attached descriptor stays open); false when closing
  // reports an error.
  bool Close();

  void Seek(std::uint64_t offset) override;
  std::uint64_t Size() override;

 protected:
  bool Refill() override;

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::size_t filled_ = 0;
  unsigned char buffer_[kBlockSize];
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
