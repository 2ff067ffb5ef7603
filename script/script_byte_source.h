// The bytes of one file for the script scanner, handed out from a buffer one
// at a time or a span at a time: a file's bytes come from the buffers of its
// ByteFile, a memory block (for the fuzzer and the tools) is used as it
// stands.
#ifndef VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
#define VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes/byte_file.h"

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

  // The bytes from the read position on, refilled when none are left, for
  // readers that work on a whole span at once: sets *n to their number
  // (never 0) and returns them, or nullptr at the end. Skip(k) then takes
  // the first k of them (k at most *n).
  const unsigned char* Peek(std::size_t* n) {
    while (pos_ == end_) {
      if (!Refill()) {
        *n = 0;
        return nullptr;
      }
    }
    *n = static_cast<std::size_t>(end_ - pos_);
    return pos_;
  }
  void Skip(std::size_t k) { pos_ += k; }

  // Once every buffered byte is taken: passes over the hole of the file
  // (zero bytes that lie nowhere on disk) that begins at the read position,
  // without reading it, and returns its length; 0 when there is none or
  // bytes wait in the buffer. A reader that cares for the zero bytes only
  // by their number thus passes a sparse file in the time its data takes.
  std::uint64_t SkipHole() { return pos_ == end_ ? PassHole() : 0; }

  // Continues reading at offset (from the start); past the end reads nothing.
  virtual void Seek(std::uint64_t offset) = 0;
  virtual std::uint64_t Size() = 0;

 protected:
  // Makes [pos_, end_) hold the next bytes; false at the end.
  virtual bool Refill() = 0;
  // SkipHole with the buffer empty; only a file has holes.
  virtual std::uint64_t PassHole() { return 0; }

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

// Reads a file opened elsewhere through the buffers of its ByteFile, from
// its first byte up to the size it had when it was opened: bytes appended
// meanwhile are not read, so a writer that keeps the file growing cannot
// keep the scan going. Once a read returns nothing (end, error, a file that
// shrank) the source stays at its end until the next Seek. A file that is
// not open reads as empty.
class FileByteSource : public ScriptByteSource {
 public:
  static constexpr std::size_t kBlockSize = ByteFile::kBlockSize;

  explicit FileByteSource(ByteFile& file) : file_(file), ended_(!file.is_open()) {}
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  void Seek(std::uint64_t offset) override;
  std::uint64_t Size() override { return file_.is_open() ? file_.size() : 0; }

 protected:
  bool Refill() override;
  std::uint64_t PassHole() override;

 private:
  ByteFile& file_;
  bool ended_;
  std::uint64_t next_offset_ = 0;  // file offset of end_
};

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_BYTE_SOURCE_H_
