// Reading IRC and batch scripts block by block into normalised lines.
#include "script/irc_reader.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "bytes/byte_file.h"
#include "script/kept_bytes.h"
#include "text/text.h"

namespace varnox {

bool IrcInput::Fill() {
  if (read_error_) return false;
  if (file_ != nullptr) {
    // Bytes appended since the open are not read: a file that a writer
    // keeps growing would keep the scan going as long as the writer does.
    const std::uint64_t size = file_->size();
    const std::uint8_t* data = nullptr;
    std::size_t n = file_offset_ < size ? file_->View(file_offset_, &data) : 0;
    if (n > size - file_offset_) n = static_cast<std::size_t>(size - file_offset_);
    if (n == 0) {
      // The end stays the end, and so does a failed read.
      read_error_ = file_->read_error();
      file_ = nullptr;
      next_ = end_ = block_;
      return false;
    }
    file_offset_ += n;
    next_ = data;
    end_ = data + n;
    return true;
  }
  std::size_t got = 0;
  if (fd_ >= 0) {
    ssize_t n;
    do {
      n = ::read(fd_, block_, kBlockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      read_error_ = true;
      return false;
    }
    got = static_cast<std::size_t>(n);
  } else {
    got = memory_left_ < kBlockSize ? memory_left_ : kBlockSize;
    if (got != 0) std::memcpy(block_, memory_, got);
    memory_ += got;
    memory_left_ -= got;
  }
  next_ = block_;
  end_ = block_ + got;
  return got != 0;
}

bool IrcInput::Rewind() {
  if (fd_ >= 0) return false;
  file_ = start_file_;
  file_offset_ = 0;
  memory_ = memory_start_;
  memory_left_ = memory_size_;
  read_error_ = false;
  next_ = end_ = block_;
  return true;
}

std::uint64_t IrcInput::SkipHole() {
  if (next_ != end_ || file_ == nullptr) return 0;
  std::uint64_t n = file_->HoleAt(file_offset_);
  file_offset_ += n;
  return n;
}

namespace {

// What each byte becomes in a normalised line; 0 drops it.
constexpr std::array<unsigned char, 256> kNormalisedChars = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    unsigned char c = UpCaseChar(static_cast<unsigned char>(b));
    bool keep = c >= 33 && c <= 127 && c != '+' && c != '.' && c != '{' && c != '}' && c != ':';
    t[b] = keep ? c : 0;
  }
  return t;
}();
// What lets ReadIrcLine count a hole instead of reading it.
static_assert(kNormalisedChars[0] == 0, "a zero byte is dropped");

}  // namespace

// Chunk by chunk up to the LF: sixteen bytes at once while the line has
// room for all of them (kept_bytes.h), then byte by byte. Every byte's
// mapping is stored and only the kept ones are counted, so a dropped byte
// costs no branch; a stretch holds no more bytes than the line has room
// for, so it cannot overfill it.
void ReadIrcLine(IrcInput& in, Str255& line, std::uint32_t& bytes, std::uint16_t& batch_score) {
  using kept_bytes::kBlock;
  unsigned char kept[Str255::kMax + kBlock];
  const bool packing = kept_bytes::HaveBlockPacking();
  std::size_t count = 0;
  bool line_end = false;
  while (!line_end) {
    // The zero bytes of a hole are dropped from the line and end none: only
    // the counter sees them (a 32-bit count of them is all that stays).
    bytes = static_cast<std::uint32_t>(bytes + in.SkipHole());
    if (in.AtEnd()) break;
    const std::uint8_t* chunk = in.next();
    std::size_t n = in.available();
    // Blocks are packed up to the LF while the line has room for all
    // their bytes; past them the LF is searched for.
    std::size_t i = 0;
    if (packing)
      i = kept_bytes::PackBlocks(chunk, n, kept, &count, Str255::kMax, kBlock, &line_end,
                                 kept_bytes::Kind::kIrc);
    if (line_end) {
      n = i;
    } else if (const void* lf = std::memchr(chunk + i, '\n', n - i); lf != nullptr) {
      n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - chunk) + 1;
      line_end = true;
    }
    while (i < n && count < Str255::kMax) {
      std::size_t stretch = n - i < Str255::kMax - count ? n - i : Str255::kMax - count;
      for (std::size_t end = i + stretch; i < end; ++i) {
        unsigned char c = kNormalisedChars[chunk[i]];
        kept[count] = c;
        count += c != 0;
      }
    }
    // The counter is 32 bits wide and wraps like one.
    bytes = static_cast<std::uint32_t>(bytes + n);
    in.Consume(n);
  }
  line.Assign(std::string_view(reinterpret_cast<const char*>(kept), count));
  if (bytes % 166 == 0 && batch_score > 10) --batch_score;
}

}  // namespace varnox
