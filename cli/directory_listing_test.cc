// Wildcard masks and the DOS-style listing on real directories.
#include "cli/directory_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "testing/test_support.h"

namespace varnox {
namespace {

using testing::TempDir;

TEST(WildcardMatch, StarIsAnyRunQuestionMarkOneCharacter) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*", ".hidden", true},   {"*.com", "a.com", true},
      {"*.com", "a.COM", false}, {"*.com", "a.com.bak", false}, {"*.*", "noext", false},
      {"a?c", "abc", true},     {"a?c", "ac", false},     {"a?", "a", false},
      {"*a*b", "xxaybzb", true}, {"*a*b", "xxaybz", false}, {"a**b", "ab", true},
      {"?*", "", false},        {"x", "x", true},         {"\xe4*", "\xe4t\xfc", true},
      // A "*" in the name does not stop the mask's "*" from matching a run.
      {"j*", "j*x", true},      {"a*b", "a*cb", true},    {"*", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class ListingTest : public ::testing::Test {
 protected:
  // name -> attributes of everything the mask lists.
  std::map<std::string, int> List(const std::string& mask, std::uint8_t attr) {
    std::map<std::string, int> seen;
    DirListing listing;
    for (bool found = listing.FindFirst(mask, attr); found; found = listing.FindNext())
      seen[listing.entry().name] = listing.entry().attr;
    return seen;
  }
  TempDir dir_;
};

TEST_F(ListingTest, AttributesComeFromTheFollowedStatus) {
  dir_.Write("plain.com", "12345");
  dir_.Write(".hidden", "x");
  std::string ro = dir_.Write("ro.txt", "x");
  ::chmod(ro.c_str(), 0444);
  dir_.Mkdir("sub");
  ::symlink("sub", (dir_ / "link-to-dir").c_str());
  ::symlink("missing", (dir_ / "dangling").c_str());
  ::mkfifo((dir_ / "fifo").c_str(), 0644);

  std::map<std::string, int> all = List(dir_ / "*", kAttrAnyButVolume);
  EXPECT_EQ(all.count("dangling"), 0u);
  EXPECT_EQ(all["plain.com"], 0);
  EXPECT_EQ(all[".hidden"], kAttrHidden);
  EXPECT_EQ(all["ro.txt"], kAttrReadOnly);
  EXPECT_EQ(all["sub"], kAttrDirectory);
  EXPECT_EQ(all["link-to-dir"], kAttrDirectory);
  EXPECT_EQ(all["fifo"], 0);
  EXPECT_EQ(all[".."], kAttrHidden | kAttrDirectory);  // "." and ".." are listed too
  EXPECT_EQ(all.count("."), 1u);

  // Without the directory and hidden bits only plain entries pass.
  std::map<std::string, int> plain = List(dir_ / "*", kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain.count("fifo"), 1u);
}

TEST_F(ListingTest, SizesAndSingleNames) {
  std::string big = dir_.Write("big.bin", "x");
  ASSERT_EQ(::truncate(big.c_str(), std::int64_t{3} << 31), 0);
  DirListing listing;
  ASSERT_TRUE(listing.FindFirst(big, kAttrAnyFile));
  EXPECT_EQ(listing.entry().name, "big.bin");
  EXPECT_EQ(listing.entry().size, std::int64_t{3} << 31);
  EXPECT_FALSE(listing.FindNext());
  EXPECT_FALSE(listing.FindFirst(dir_ / "none", kAttrAnyFile));
  EXPECT_FALSE(listing.FindFirst("", kAttrAnyFile));
  EXPECT_FALSE(listing.FindFirst(big + std::string("\0x", 2), kAttrAnyFile));
  EXPECT_FALSE(listing.FindFirst(dir_ / "nodir/*", kAttrAnyFile));
  // The list lines search with every kind admitted: directories are found.
  ASSERT_TRUE(listing.FindFirst(dir_.path(), kAttrAnyFile));
  EXPECT_TRUE(listing.entry().IsDirectory());
}

}  // namespace
}  // namespace varnox
