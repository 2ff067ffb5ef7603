// Code tables: constant maps from a 16-bit hash of entry code (hash16) to
// rows of a second hash (hash8, or any hash8) and a result, built at compile
// time from the rows of a .def file.
//
// A .def file lists one row per line with these macros:
//   CODE_ROW(hash16, hash8, "Name")       a name for this pair
//   CODE_ANY(hash16, "Name")              a name for this hash16, any hash8
//   CODE_BLANK(hash16, hash8)             known harmless code: ends the search, no verdict
//   CODE_SKIP(hash16, hash8)              no result: the search goes on
//   CODE_FALLBACK(hash16, "Name")         a name for this hash16 when no row's hash8 matches
//   CODE_FALLBACK_HEX(hash16, "Pre", "Post")  the same, named Pre + hash8 in 4 hex digits + Post
//   CODE_END(hash16, hash8)               no result, and the search stops at once
#ifndef VARNOX_CASCADE_CODE_TABLE_H_
#define VARNOX_CASCADE_CODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/bounded_string.h"
#include "text/table.h"

namespace varnox {

enum class CodeKind : std::uint8_t { kName, kAny, kBlank, kSkip, kFallback, kFallbackHex, kEnd };

struct CodeRow {
  std::uint16_t key = 0;  // hash16
  std::uint16_t hash8 = 0;
  CodeKind kind = CodeKind::kName;
  const char* name = "";
  const char* post = "";  // kFallbackHex only
};

// What a lookup of (hash16, hash8) gives.
struct CodeLookup {
  bool listed = false;            // the table has an entry for hash16
  const CodeRow* row = nullptr;   // the row (or fallback) that applies; nullptr: no result
  bool skip() const { return row != nullptr && row->kind == CodeKind::kSkip; }
  bool blank() const { return row != nullptr && row->kind == CodeKind::kBlank; }
  bool end() const { return row != nullptr && row->kind == CodeKind::kEnd; }
};

// The result text of a row: its name, " " for a blank row, empty for a skip
// or end row; a hex fallback names hash8 in 4 upper-case hexadecimal digits.
Str255 CodeResultText(const CodeRow& row, std::uint16_t hash8);

// Rows of one hash16 entry, in the order of the .def file: a row whose hash8
// matches, or the any row, wins; the fallback applies when none does.
CodeLookup LookupCode(std::span<const CodeRow> sorted, std::uint16_t hash16, std::uint16_t hash8);

// Compile-time check of a sorted table: within one hash16 entry the hash8
// values of the rows differ, there is at most one any row and at most one
// fallback, and every named row has a name.
constexpr bool CodeTableSound(std::span<const CodeRow> sorted) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const CodeRow& a = sorted[i];
    bool named = a.kind == CodeKind::kName || a.kind == CodeKind::kAny ||
                 a.kind == CodeKind::kFallback || a.kind == CodeKind::kFallbackHex;
    if (named && (a.name == nullptr || a.name[0] == '\0')) return false;
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j].key == a.key; ++j) {
      const CodeRow& b = sorted[j];
      bool a_exact = a.kind == CodeKind::kName || a.kind == CodeKind::kBlank ||
                     a.kind == CodeKind::kSkip || a.kind == CodeKind::kEnd;
      bool b_exact = b.kind == CodeKind::kName || b.kind == CodeKind::kBlank ||
                     b.kind == CodeKind::kSkip || b.kind == CodeKind::kEnd;
      if (a_exact && b_exact && a.hash8 == b.hash8) return false;
      if (!a_exact && !b_exact && (a.kind == CodeKind::kAny) == (b.kind == CodeKind::kAny)) return false;
    }
  }
  return true;
}

}  // namespace varnox

// Each macro expands to one initialiser of a CodeRow, so a .def file becomes
// a table by inclusion (see text/table.h):
//   inline constexpr auto kExec1bTable = SortedTable<CodeRow>({
//   #include "cascade/exec1b_table.def"
//   }, CodeTableSound);
#define CODE_ROW(h16, h8, name) {h16, h8, ::varnox::CodeKind::kName, name, ""},
#define CODE_ANY(h16, name) {h16, 0, ::varnox::CodeKind::kAny, name, ""},
#define CODE_BLANK(h16, h8) {h16, h8, ::varnox::CodeKind::kBlank, " ", ""},
#define CODE_SKIP(h16, h8) {h16, h8, ::varnox::CodeKind::kSkip, "", ""},
#define CODE_FALLBACK(h16, name) {h16, 0, ::varnox::CodeKind::kFallback, name, ""},
#define CODE_FALLBACK_HEX(h16, pre, post) {h16, 0, ::varnox::CodeKind::kFallbackHex, pre, post},
#define CODE_END(h16, h8) {h16, h8, ::varnox::CodeKind::kEnd, "", ""},

#endif  // VARNOX_CASCADE_CODE_TABLE_H_
