// For the tests and the fuzzer of the script line reader: the plain reader
// it must agree with, and a byte source that hands out small blocks.
#ifndef VARNOX_SCRIPT_LINE_READER_TEST_SUPPORT_H_
#define VARNOX_SCRIPT_LINE_READER_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "script/script_byte_source.h"
#include "script/script_encoder.h"
#include "text/bounded_string.h"
#include "text/text.h"

namespace varnox::testing_support {

// The line reader as it first stood: one byte at a time from Next(), each
// upper-cased by a call. Every other reader must give what this one gives.
inline void ReferenceReadLine(ScriptByteSource& source, ScriptDecoder* decoder, Str255& line,
                              std::uint32_t& bytes) {
  line.clear();
  std::uint32_t taken = 0;
  for (;;) {
    int b = source.Next();
    if (b < 0) break;
    ++taken;
    unsigned char c = static_cast<unsigned char>(b);
    if (decoder != nullptr && !decoder->Feed(c, &c)) continue;
    if (c == '\r' || c == '\n') break;
    c = UpCaseChar(c);
    if (c >= 33 && c <= 128) {
      line += static_cast<char>(c);
      if (line.size() == Str255::kMax) break;
    }
  }
  if (std::size_t quote = line.Pos("'"); quote != 0) line.Truncate(quote - 1);
  bytes = taken;
}

// Hands out its bytes in blocks of 1 to max_block bytes, the sizes drawn
// from a seed, so that lines and words cross block ends everywhere.
class BlockByteSource : public ScriptByteSource {
 public:
  BlockByteSource(std::string bytes, std::size_t max_block, std::uint32_t seed)
      : bytes_(std::move(bytes)), max_block_(max_block), random_(seed) {}

  void Seek(std::uint64_t offset) override {
    next_ = offset < bytes_.size() ? static_cast<std::size_t>(offset) : bytes_.size();
    pos_ = end_ = nullptr;
  }
  std::uint64_t Size() override { return bytes_.size(); }

 protected:
  bool Refill() override {
    if (next_ == bytes_.size()) return false;
    std::size_t block = 1 + random_() % max_block_;
    if (block > bytes_.size() - next_) block = bytes_.size() - next_;
    pos_ = reinterpret_cast<const unsigned char*>(bytes_.data()) + next_;
    end_ = pos_ + block;
    next_ += block;
    return true;
  }

 private:
  std::string bytes_;
  std::size_t max_block_;
  std::mt19937 random_;
  std::size_t next_ = 0;
};

}  // namespace varnox::testing_support

#endif  // VARNOX_SCRIPT_LINE_READER_TEST_SUPPORT_H_
