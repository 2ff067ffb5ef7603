// The weighted keyword table of the VBS, HTML and JS script scanner.
#ifndef VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_
#define VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "script/line_pairs.h"
#include "text/char_set.h"
#include "text/table.h"

namespace varnox {

struct ScriptKeyword {
  std::uint8_t number;    // 1..91, written into the keyword trail
  std::string_view text;  // normalised: upper case, no blanks
  std::uint8_t weight;
  CharSet chars = CharSet::Of(text);  // for the quick tests before the search
  PairSet pairs = PairSet::Of(text);
};

namespace script_keywords_check {
// The numbers run from 1 to 91 in file order: a keyword's number is its place.
constexpr bool NumbersAreConsecutive(std::span<const ScriptKeyword> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].number != i + 1) return false;
  return rows.size() == 91;
}
constexpr bool TextsFit(std::span<const ScriptKeyword> rows) {
  for (const ScriptKeyword& k : rows)
    if (k.text.empty() || k.text.size() > 55) return false;
  return true;
}
}  // namespace script_keywords_check

#define SCRIPT_KEYWORD(number, text, weight) {number, text, weight},
inline constexpr auto ScriptKeywordTable = FileOrderTable<ScriptKeyword>({
#include "script/script_keywords.def"
}, script_keywords_check::NumbersAreConsecutive, script_keywords_check::TextsFit);
#undef SCRIPT_KEYWORD

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_
