// Shortened paths: the three-character head and a tail that starts at a boundary.
#include "report/shown_name.h"

#include <gtest/gtest.h>

namespace varnox {
namespace {

TEST(ShortenPath, Cases) {
  struct Case {
    std::string path;
    int n;
    std::string shown;
  } cases[] = {
      {"/home/user/some/very/long/directory/structure/file.exe", 45,
       "/ho../very/long/directory/structure/file.exe"},
      {std::string(30, 'a'), 45, std::string(30, 'a')},
      {std::string(300, 'a'), 7, std::string(255, 'a')},
      // No "/" in the tail: exactly n characters.
      {std::string(60, 'b'), 45, "bbb.." + std::string(40, 'b')},
      // A short tail is never cut at a boundary.
      {"/abcdefghij/klmnopqrstuvwxyz", 20, "/ab..lmnopqrstuvwxyz"},
      // A path over 255 bytes shows its real end.
      {std::string(250, 'a') + std::string(50, 'b'), 45, "aaa.." + std::string(40, 'b')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.path, static_cast<std::uint8_t>(c.n)).view(), c.shown) << c.path;
}

TEST(ShortenPath, BoundaryOnlyWithinSixteenCharacters) {
  // The first "/" of the 73-character tail lies at position 17: not taken.
  std::string path = "/x" + std::string(20, 'p') + "q" + std::string(16, 'r') + "/" +
                     std::string(56, 's');
  Str255 shown = ShortenPath(path, 77);
  EXPECT_EQ(shown.size(), 77u);
  EXPECT_EQ(shown.view().substr(0, 5), "/xp..");
}

}  // namespace
}  // namespace varnox
