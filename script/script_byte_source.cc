// Byte sources of the script scanner: memory, or a file's buffers.
#include "script/script_byte_source.h"

namespace varnox {

// The whole block is the buffer from the start, so Refill never has more to add and Next returns
// -1 once pos_ reaches end_.
MemoryByteSource::MemoryByteSource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {
  pos_ = data_;
  end_ = data_ + size_;
}

// Clamped to size_, so any offset past the block leaves pos_ at end_.
void MemoryByteSource::Seek(std::uint64_t offset) {
  pos_ = data_ + (offset < size_ ? offset : size_);
}

// Dropping the buffer makes the next read call Refill at offset; clearing ended_ lets a source
// that reached its end read again.
void FileByteSource::Seek(std::uint64_t offset) {
  if (!file_.is_open()) return;
  pos_ = end_ = nullptr;
  next_offset_ = offset;
  ended_ = false;
}

bool FileByteSource::Refill() {
  if (ended_) return false;
  const std::uint64_t size = file_.size();
  const std::uint8_t* data = nullptr;
  std::size_t n = next_offset_ < size ? file_.View(next_offset_, &data) : 0;
  // Never hands out bytes past size, even if View offers more.
  if (n > size - next_offset_) n = static_cast<std::size_t>(size - next_offset_);
  if (n == 0) {
    pos_ = end_ = nullptr;
    ended_ = true;
    return false;
  }
  next_offset_ += n;
  pos_ = data;
  end_ = data + n;
  return true;
}

// next_offset_ moves past the hole; the buffer is not touched.
std::uint64_t FileByteSource::PassHole() {
  if (ended_) return 0;
  std::uint64_t n = file_.HoleAt(next_offset_);
  next_offset_ += n;
  return n;
}

}  // namespace varnox
