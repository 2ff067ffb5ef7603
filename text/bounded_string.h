// A string of at most N bytes that silently drops whatever would not fit.
//
// Report lines, verdicts, keys and search texts are all limited strings: the
// detection keys depend on a concatenation being cut exactly at its maximum,
// so the cut lives in one type instead of being checked at every call site.
// Pos, Copy and Delete keep their Pascal form on purpose: their positions
// count from 1, because the detection rules that use them count characters
// from 1, and a 0-based copy would put a +1 or -1 into every such rule.
// Everything else here counts from 0.
#ifndef VARNOX_TEXT_BOUNDED_STRING_H_
#define VARNOX_TEXT_BOUNDED_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varnox {

template <std::size_t N>
class BoundedString {
  static_assert(N >= 1 && N <= 255, "bounded strings hold at most 255 bytes");

 public:
  static constexpr std::size_t kMax = N;

  // Provided, not defaulted: `BoundedString()` and `return {};` would
  // otherwise zero all N bytes, and every detector that names nothing
  // returns one. Only the first len_ bytes are ever read.
  BoundedString() {}
  BoundedString(std::string_view s) { Assign(s); }  // NOLINT: implicit on purpose
  BoundedString(const char* s) { Assign(s); }       // NOLINT
  template <std::size_t M>
  BoundedString(const BoundedString<M>& s) { Assign(s.view()); }  // NOLINT

  void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() < N ? s.size() : N);
    if (len_ != 0) std::memcpy(data_, s.data(), len_);
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return data_; }
  std::string_view view() const { return std::string_view(data_, len_); }
  std::string str() const { return std::string(data_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT

  // Byte at 0-based index i; reads past the end give 0 so that rules probing
  // "the character at position k" of a short line see nothing there.
  unsigned char at(std::size_t i) const {
    return i < len_ ? static_cast<unsigned char>(data_[i]) : 0;
  }
  char& operator[](std::size_t i) { return data_[i]; }
  char operator[](std::size_t i) const { return data_[i]; }

  void clear() { len_ = 0; }
  // Shortens to n bytes; never grows.
  void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }

  BoundedString& operator+=(std::string_view s) {
    std::size_t room = N - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    if (n != 0) std::memcpy(data_ + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  BoundedString& operator+=(char c) {
    if (len_ < N) data_[len_++] = c;
    return *this;
  }
  BoundedString& operator+=(const char* s) { return *this += std::string_view(s); }
  template <std::size_t M>
  BoundedString& operator+=(const BoundedString<M>& s) { return *this += s.view(); }

  // 1-based position of the first occurrence of needle, 0 when absent (an
  // empty needle is never found).
  std::size_t Pos(std::string_view needle) const {
    if (needle.empty()) return 0;
    std::size_t p = view().find(needle);
    return p == std::string_view::npos ? 0 : p + 1;
  }
  bool Contains(std::string_view needle) const { return Pos(needle) != 0; }
  bool StartsWith(std::string_view prefix) const {
    return view().substr(0, prefix.size()) == prefix;
  }
  bool EndsWith(std::string_view suffix) const {
    return len_ >= suffix.size() && view().substr(len_ - suffix.size()) == suffix;
  }

  // count bytes from 1-based position from; out-of-range parts are empty.
  std::string_view Copy(std::size_t from, std::size_t count) const {
    if (from < 1) from = 1;
    if (from > len_) return {};
    return view().substr(from - 1, count);
  }
  // Removes count bytes from 1-based position from.
  void Delete(std::size_t from, std::size_t count) {
    if (from < 1 || from > len_ || count == 0) return;
    std::size_t start = from - 1;
    std::size_t n = count < len_ - start ? count : len_ - start;
    std::memmove(data_ + start, data_ + start + n, len_ - start - n);
    len_ = static_cast<std::uint8_t>(len_ - n);
  }

  friend bool operator==(const BoundedString& a, std::string_view b) {
    return a.view() == b;
  }
  template <std::size_t M>
  friend bool operator==(const BoundedString& a, const BoundedString<M>& b) {
    return a.view() == b.view();
  }

 private:
  char data_[N];
  std::uint8_t len_ = 0;
};

template <std::size_t N>
BoundedString<N> operator+(BoundedString<N> a, std::string_view b) {
  a += b;
  return a;
}
template <std::size_t N>
BoundedString<N> operator+(BoundedString<N> a, const char* b) {
  a += b;
  return a;
}
template <std::size_t N, std::size_t M>
BoundedString<N> operator+(BoundedString<N> a, const BoundedString<M>& b) {
  a += b.view();
  return a;
}

// The common case: report lines, verdicts, search texts.
using Str255 = BoundedString<255>;

}  // namespace varnox

#endif  // VARNOX_TEXT_BOUNDED_STRING_H_
