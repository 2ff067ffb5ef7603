// Byte sources of the script scanner: memory, or a file's buffers.
#include "script/script_byte_source.h"

namespace varnox {

MemoryByteSource::MemoryByteSource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {
  pos_ = data_;
  end_ = data_ + size_;
}

void MemoryByteSource::Seek(std::uint64_t offset) {
  pos_ = data_ + (offset < size_ ? offset : size_);
}

FileByteSource::~FileByteSource() { Close(); }

bool FileByteSource::Open(const std::string& path) {
  Close();
  if (!OpenForRead(&own_, path)) return false;
  Attach(own_);
  return true;
}

void FileByteSource::Attach(ByteFile& file) {
  file_ = &file;
  pos_ = end_ = nullptr;
  next_offset_ = 0;
  ended_ = !file.is_open();
}

bool FileByteSource::Close() {
  file_ = nullptr;
  pos_ = end_ = nullptr;
  ended_ = true;
  return own_.is_open() ? own_.Close() : true;
}

void FileByteSource::Seek(std::uint64_t offset) {
  if (file_ == nullptr) return;
  pos_ = end_ = nullptr;
  next_offset_ = offset;
  ended_ = false;
}

std::uint64_t FileByteSource::Size() { return file_ == nullptr ? 0 : file_->size(); }

bool FileByteSource::Refill() {
  if (ended_) return false;
  const std::uint8_t* data = nullptr;
  std::size_t n = file_->View(next_offset_, &data);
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

}  // namespace varnox
