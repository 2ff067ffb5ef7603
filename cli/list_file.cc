// Reading the list file name by name, each name bounded in length.
#include "cli/list_file.h"

namespace varnox {

namespace {

// The stream locked once for a whole name, not once a byte.
struct StreamLock {
  explicit StreamLock(std::FILE* f) : file(f) { flockfile(file); }
  ~StreamLock() { funlockfile(file); }
  std::FILE* file;
};

}  // namespace

// Byte by byte from the stream's own block buffer. One byte beyond
// kMaxName is kept, so that a CR right before the LF can still leave a
// line of exactly kMaxName bytes; everything past it is dropped.
bool ListFileReader::Next(std::string* line) {
  const int end = nul_separated_ ? '\0' : '\n';
  line->clear();
  cut_ = false;
  StreamLock lock(file_);
  int c = getc_unlocked(file_);
  if (c == EOF && (nul_separated_ || !first_)) return false;
  first_ = false;
  std::size_t length = 0;  // every byte of the name, kept or not
  for (; c != EOF && c != end; c = getc_unlocked(file_)) {
    if (length++ <= kMaxName) line->push_back(static_cast<char>(c));
    if ((length & 0xFFFF) == 0 && stop_ != nullptr && stop_->load(std::memory_order_relaxed))
      return false;
  }
  if (!nul_separated_ && c == '\n' && length <= kMaxName + 1 && !line->empty() &&
      line->back() == '\r') {
    line->pop_back();
    --length;
  }
  if (length > kMaxName) {
    line->resize(kMaxName);
    cut_ = true;
  }
  return true;
}

}  // namespace varnox
