// Line input of the IRC/batch scanner: a block-buffered byte source and the
// line normaliser that turns script text into the form the rules compare.
#ifndef VARNOX_SCRIPT_IRC_READER_H_
#define VARNOX_SCRIPT_IRC_READER_H_

#include <cstddef>
#include <cstdint>

#include "text/bounded_string.h"

namespace varnox {

class ByteFile;

// Bytes of an open file (straight from its buffers), of a descriptor, or of memory, served through one block
// buffer. A failed read counts as the end of the input and stays pending.
class IrcInput {
 public:
  static constexpr std::size_t kBlockSize = 16384;

  // Reads the file from its first byte up to the size it had when it was
  // opened, however it grows meanwhile, without copying (not owned).
  explicit IrcInput(ByteFile& file) : file_(&file), start_file_(&file) {}
  // Reads the descriptor (not owned, not closed).
  explicit IrcInput(int fd) : fd_(fd) {}
  // Reads size bytes of memory (not owned), block by block as a file would be.
  IrcInput(const std::uint8_t* data, std::size_t size)
      : memory_(data), memory_left_(size), memory_start_(data), memory_size_(size) {}

  IrcInput(const IrcInput&) = delete;
  IrcInput& operator=(const IrcInput&) = delete;

  // True when no byte is left (also after a read error).
  bool AtEnd() { return next_ == end_ && !Fill(); }
  bool ReadError() const { return read_error_; }

  // The bytes in the buffer from the read position on (call AtEnd first).
  const std::uint8_t* next() const { return next_; }
  std::size_t available() const { return static_cast<std::size_t>(end_ - next_); }
  void Consume(std::size_t n) { next_ += n; }

  // Goes back to the first byte, to read the input again: true for a file
  // or memory, false (reading on where it stood) for a descriptor. A read
  // error is forgotten; the file is read again from its buffers.
  bool Rewind();
  bool CanRewind() const { return fd_ < 0; }

  // Once the buffer is used up: passes over the hole of the file (zero
  // bytes that lie nowhere on disk) that begins at the read position,
  // without reading it, and returns its length. 0 when there is none, when
  // bytes wait in the buffer, and for a descriptor or memory.
  std::uint64_t SkipHole();

 private:
  bool Fill();

  ByteFile* file_ = nullptr;
  ByteFile* start_file_ = nullptr;
  std::uint64_t file_offset_ = 0;
  int fd_ = -1;
  const std::uint8_t* memory_ = nullptr;
  std::size_t memory_left_ = 0;
  const std::uint8_t* memory_start_ = nullptr;
  std::size_t memory_size_ = 0;
  bool read_error_ = false;
  const std::uint8_t* next_ = block_;
  const std::uint8_t* end_ = block_;
  std::uint8_t block_[kBlockSize];
};

// ReadIrcLine: reads up to and including the next LF (or to the end of the
// input), adding every byte read to bytes. The line keeps, upper-cased, only
// the characters 33-127 other than "+", ".", "{", "}" and ":", at most 255 of
// them. Afterwards the batch score decays by one when bytes is a multiple of
// 166 and the score is above 10. A hole of the file is counted without being
// read: its zero bytes would be dropped from the line and end none, so
// counting them is all that reading them does.
void ReadIrcLine(IrcInput& in, Str255& line, std::uint32_t& bytes, std::uint16_t& batch_score);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_IRC_READER_H_
