// The weighted keyword table of the VBS, HTML and JS script scanner.
#ifndef VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_
#define VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "text/char_set.h"

namespace varnox {

struct ScriptKeyword {
  std::uint8_t number;    // 1..91, written into the keyword trail
  std::string_view text;  // normalised: upper case, no blanks
  std::uint8_t weight;
  CharSet chars = CharSet::Of(text);  // for the quick test before the search
};

inline constexpr ScriptKeyword ScriptKeywordTable[] = {
#define SCRIPT_KEYWORD(number, text, weight) {number, text, weight},
#include "script/script_keywords.def"
#undef SCRIPT_KEYWORD
};

namespace script_keywords_check {
constexpr bool NumbersAreConsecutive() {
  for (std::size_t i = 0; i < std::size(ScriptKeywordTable); ++i)
    if (ScriptKeywordTable[i].number != i + 1) return false;
  return true;
}
constexpr bool TextsFit() {
  for (const ScriptKeyword& k : ScriptKeywordTable)
    if (k.text.empty() || k.text.size() > 55) return false;
  return true;
}
}  // namespace script_keywords_check

static_assert(std::size(ScriptKeywordTable) == 91);
static_assert(script_keywords_check::NumbersAreConsecutive());
static_assert(script_keywords_check::TextsFit());

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SCRIPT_KEYWORDS_H_
