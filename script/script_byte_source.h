// The bytes of one file for the script scanner, handed out one at a time
// from a buffer: a file's bytes come from the buffers of its ByteFile, a
// memory block (for the fuzzer and the tools) is used as it stands.
#ifndef VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
#define VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/byte_file.h"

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

// Reads a file through the buffers of a ByteFile: its own, opened by name,
// or one the pipeline has open. Once a read returns nothing (end, error, a
// file that shrank) the source stays at its end until the next Seek.
class FileByteSource : public ScriptByteSource {
 public:
  static constexpr std::size_t kBlockSize = ByteFile::kBlockSize;

  FileByteSource() = default;
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens read-only; false when the file cannot be opened.
  bool Open(const std::string& path);
  // Reads a file opened and owned elsewhere, from its first byte on.
  void Attach(ByteFile& file);
  // Closes the file (an attached one stays open); false when closing
  // reports an error.
  bool Close();

  void Seek(std::uint64_t offset) override;
  std::uint64_t Size() override;

 protected:
  bool Refill() override;

 private:
  ByteFile* file_ = nullptr;
  bool ended_ = true;
  std::uint64_t next_offset_ = 0;  // file offset of end_
  ByteFile own_;
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
