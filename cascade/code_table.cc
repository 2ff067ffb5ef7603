// Lookup in the code tables and the text of a row's result.
#include "cascade/code_table.h"

#include "text/text.h"

namespace varnox {

// Blank rows fall to the default branch and give their name, which CODE_BLANK sets to " ". A hex
// fallback named "Amazon?.[" with post "]" gives "Amazon?.[0ABC]" for hash8 0x0ABC.
Str255 CodeResultText(const CodeRow& row, std::uint16_t hash8) {
  switch (row.kind) {
    case CodeKind::kSkip:
    case CodeKind::kEnd:
      return Str255();
    case CodeKind::kFallbackHex:
      return Str255(row.name) + HexStr(hash8, 4) + row.post;
    default:
      return Str255(row.name);
  }
}

CodeLookup LookupCode(std::span<const CodeRow> sorted, std::uint16_t hash16, std::uint16_t hash8) {
  CodeLookup result;
  std::span<const CodeRow> rows = RowsWithKey(sorted, hash16);
  if (rows.empty()) return result;
  result.listed = true;
  const CodeRow* any = nullptr;
  const CodeRow* fallback = nullptr;
  // An exact row (name, blank, skip or end) whose hash8 matches returns at once. Any and fallback
  // rows are only remembered, so one placed earlier never shadows an exact row.
  for (const CodeRow& row : rows) {
    switch (row.kind) {
      case CodeKind::kAny:
        any = &row;
        break;
      case CodeKind::kFallback:
      case CodeKind::kFallbackHex:
        fallback = &row;
        break;
      default:
        if (row.hash8 == hash8) {
          result.row = &row;
          return result;
        }
    }
  }
  // With no exact match, the any row beats the fallback. With neither, row stays nullptr while
  // listed stays true.
  result.row = any != nullptr ? any : fallback;
  return result;
}

}  // namespace varnox
