// Sparse byte signatures: a few (offset, condition) pairs that the first
// instructions of a virus must meet, written as readable text and turned into
// matchers during compilation.
//
// The text of a signature is a comma-separated list of conditions on the
// byte at start + n (n decimal, values hexadecimal):
//   "n=v"              the byte is v
//   "n!=v"             the byte is not v
//   "n is a or b ..."  the byte is one of up to four values
//   "n & m = v"        the byte AND m is v
//   "n<v", "n>v"       unsigned comparison
//   "KeyK = d"         ShiftSum8 of bytes start+4 ... start+11 is d (decimal)
// A text that does not follow this form yields a signature with valid false,
// which the AllValid check of every table turns into a build error.
#ifndef VARNOX_DOS_SPARSE_SIGNATURE_H_
#define VARNOX_DOS_SPARSE_SIGNATURE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/pattern.h"
#include "dos/sample.h"

namespace varnox {

struct SparseCondition {
  enum class Kind : std::uint8_t { kEqual, kNotEqual, kOneOf, kMasked, kBelow, kAbove, kKeyK };
  Kind kind = Kind::kEqual;
  std::int16_t offset = 0;
  std::uint8_t count = 0;  // values used by kOneOf
  std::uint8_t values[4] = {};
  std::uint8_t mask = 0xFF;
  std::uint16_t key = 0;  // kKeyK
};

inline constexpr std::size_t kMaxSparseConditions = 20;
inline constexpr std::size_t kMaxSparseValues = 4;

struct SparseSignature {
  const char* name = "";
  std::uint8_t count = 0;
  SparseCondition conditions[kMaxSparseConditions] = {};
  bool valid = false;
  // One byte test that every match passes, tried before the conditions in
  // turn: (byte at quick_offset & quick_mask) == quick_value. Nearly every
  // start offset of ordinary code fails it at once.
  std::int16_t quick_offset = 0;
  std::uint8_t quick_mask = 0;
  std::uint8_t quick_value = 0;
};

namespace sparse_internal {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A cursor over the text; every reader returns false on malformed input.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  constexpr void SkipSpace() {
    while (at < text.size() && IsSpace(text[at])) ++at;
  }
  constexpr bool Take(std::string_view word) {
    SkipSpace();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  constexpr bool Number(int base, std::uint32_t limit, std::uint32_t* out) {
    SkipSpace();
    std::uint32_t v = 0;
    std::size_t digits = 0;
    while (at < text.size()) {
      char ch = text[at];
      int d = base == 16 ? HexValue(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
      if (d < 0) break;
      v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
      if (v > limit) return false;
      ++at;
      ++digits;
    }
    *out = v;
    return digits != 0;
  }
  constexpr bool Byte(std::uint8_t* out) {
    std::uint32_t v = 0;
    if (!Number(16, 0xFF, &v)) return false;
    *out = static_cast<std::uint8_t>(v);
    return true;
  }
  constexpr bool AtEnd() {
    SkipSpace();
    return at == text.size();
  }
};

constexpr bool ParseCondition(Reader& r, SparseCondition* c) {
  using Kind = SparseCondition::Kind;
  if (r.Take("KeyK")) {
    std::uint32_t key = 0;
    if (!r.Take("=") || !r.Number(10, 0xFFFF, &key)) return false;
    c->kind = Kind::kKeyK;
    c->key = static_cast<std::uint16_t>(key);
    return true;
  }
  std::uint32_t offset = 0;
  if (!r.Number(10, 0x7FFF, &offset)) return false;
  c->offset = static_cast<std::int16_t>(offset);
  if (r.Take("!=")) {
    c->kind = Kind::kNotEqual;
    return r.Byte(&c->values[0]);
  }
  if (r.Take("=")) {
    c->kind = Kind::kEqual;
    return r.Byte(&c->values[0]);
  }
  if (r.Take("<")) {
    c->kind = Kind::kBelow;
    return r.Byte(&c->values[0]);
  }
  if (r.Take(">")) {
    c->kind = Kind::kAbove;
    return r.Byte(&c->values[0]);
  }
  if (r.Take("&")) {
    c->kind = Kind::kMasked;
    return r.Byte(&c->mask) && r.Take("=") && r.Byte(&c->values[0]) &&
           (c->values[0] & c->mask) == c->values[0];  // else it could never hold
  }
  if (r.Take("is")) {
    c->kind = Kind::kOneOf;
    do {
      if (c->count == kMaxSparseValues || !r.Byte(&c->values[c->count])) return false;
      ++c->count;
    } while (r.Take("or"));
    return c->count >= 2;
  }
  return false;
}

}  // namespace sparse_internal

// The signature that text describes; valid is false when the text is malformed.
constexpr SparseSignature ParseSparse(const char* name, std::string_view text) {
  SparseSignature s;
  s.name = name;
  sparse_internal::Reader r{text};
  do {
    if (s.count == kMaxSparseConditions) return s;
    if (!sparse_internal::ParseCondition(r, &s.conditions[s.count])) return s;
    ++s.count;
  } while (r.Take(","));
  s.valid = r.AtEnd() && name != nullptr && name[0] != '\0';
  // The conditions only ever hold all together, so any one of them may be
  // tested first: an exact byte where there is one, else a masked byte.
  using Kind = SparseCondition::Kind;
  for (Kind wanted : {Kind::kEqual, Kind::kMasked}) {
    for (std::uint8_t i = 0; i < s.count && s.quick_mask == 0; ++i) {
      const SparseCondition& c = s.conditions[i];
      if (c.kind != wanted) continue;
      s.quick_offset = c.offset;
      s.quick_mask = c.kind == Kind::kEqual ? std::uint8_t{0xFF} : c.mask;
      s.quick_value = c.values[0];
    }
  }
  return s;
}

// A table check: every signature of the table parsed.
constexpr bool AllValid(std::span<const SparseSignature> rows) {
  for (const SparseSignature& row : rows)
    if (!row.valid) return false;
  return true;
}

inline bool ConditionHolds(const SparseCondition& c, SamplePtr start) {
  using Kind = SparseCondition::Kind;
  if (c.kind == Kind::kKeyK) return ShiftSum8(start + 4) == c.key;
  std::uint8_t b = start[c.offset];
  switch (c.kind) {
    case Kind::kEqual: return b == c.values[0];
    case Kind::kNotEqual: return b != c.values[0];
    case Kind::kBelow: return b < c.values[0];
    case Kind::kAbove: return b > c.values[0];
    case Kind::kMasked: return (b & c.mask) == c.values[0];
    case Kind::kOneOf:
      for (std::uint8_t i = 0; i < c.count; ++i)
        if (b == c.values[i]) return true;
      return false;
    case Kind::kKeyK: break;
  }
  return false;
}

// True when every condition holds for the bytes from start on.
inline bool SparseMatches(const SparseSignature& s, SamplePtr start) {
  if ((start[s.quick_offset] & s.quick_mask) != s.quick_value) return false;
  for (std::uint8_t i = 0; i < s.count; ++i)
    if (!ConditionHolds(s.conditions[i], start)) return false;
  return true;
}

}  // namespace varnox

#endif  // VARNOX_DOS_SPARSE_SIGNATURE_H_
