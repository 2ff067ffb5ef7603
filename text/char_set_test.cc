// Byte sets of lines against the plain substring search.
#include "text/char_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varnox {
namespace {

// The byte-set test only skips searches that cannot succeed: every answer
// must be the plain search's, high bytes and shortened lines included.
TEST(IndexedLine, AnswersLikeThePlainSearch) {
  std::mt19937 rng(2718);
  const std::string alphabet = std::string("AB(\"'.=") + '\x80' + '\xE9' + '\xFF';
  auto random_text = [&](std::size_t max) {
    std::string s(rng() % (max + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    Str255 line(random_text(12));
    std::string text = random_text(4);
    Needle needle{std::string_view(text)};
    const IndexedLine indexed(line);
    ASSERT_EQ(indexed.Pos(needle), line.Pos(text)) << line.view() << " / " << text;

    // A set taken before bytes were deleted still answers right.
    Str255 shortened = line;
    const IndexedLine stale(shortened);
    shortened.Delete(1 + rng() % 4, rng() % 6);
    ASSERT_EQ(stale.Pos(needle), shortened.Pos(text));
  }
}

}  // namespace
}  // namespace varnox
