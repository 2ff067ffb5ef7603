// Wildcard masks and the DOS-style listing on real directories.
#include "cli/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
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

// Lists the directory at dir_fd twice, by name and as the walk lists (regular
// files opened for their status where may_open allows, "." and ".." passed
// over), and says where the two
// differ; empty when they list the same entries with the same fields, each
// descriptor is the file its entry names, and no refused name was opened.
// *opened counts the entries that were opened.
// Descriptors numbered below_fd or higher are not kept.
std::string CompareListings(int dir_fd, std::uint8_t attr,
                            const std::function<bool(std::string_view)>& may_open, int below_fd,
                            int* opened) {
  DirListing plain, opening;
  opening.OpenRegularFiles(may_open, below_fd);
  opening.SkipDotEntries();  // as the walk lists
  bool a = plain.FindFirstIn(dir_fd, attr), b = opening.FindFirstIn(dir_fd, attr);
  auto dot = [](const DirListing& l) { return l.entry().name == "." || l.entry().name == ".."; };
  // The listing by name shows "." and ".." too; they are all it has more.
  for (; a || b; a = plain.FindNext(), b = opening.FindNext()) {
    while (a && dot(plain)) a = plain.FindNext();
    if (a != b) return "one listing ended before the other";
    if (!a) break;
    if (dot(opening)) return "listed " + opening.entry().name;
    const SearchRec& p = plain.entry();
    const SearchRec& o = opening.entry();
    if (p.name != o.name || p.size != o.size || p.attr != o.attr || p.regular != o.regular ||
        p.link != o.link || p.device != o.device || p.inode != o.inode || p.links != o.links)
      return "entry " + p.name + " differs from " + o.name;
    if (plain.opened().is_open()) return "the listing by name opened " + p.name;
    if (!opening.opened().is_open()) continue;
    ++*opened;
    if (!o.regular || o.link || !may_open(o.name)) return "opened " + o.name;
    ByteFile file;
    if (!AdoptOpenedFile(&file, &opening.opened()) || file.inode() != o.inode ||
        file.device() != o.device || file.size() != static_cast<std::uint64_t>(o.size))
      return "the descriptor of " + o.name + " is another file";
    if (file.fd() >= below_fd) return "kept descriptor " + std::to_string(file.fd());
  }
  return "";
}

// Random directories of regular files (hidden ones, empty ones, hard
// links, unreadable ones), FIFOs, directories, links to files, to
// directories and to nothing: the listing that opens regular files lists
// exactly what the listing by name lists. Every other round runs as an
// unprivileged user, so that the files without read permission cannot be
// opened and are looked at by name instead.
TEST(ListingOpensRegularFiles, ListsWhatTheListingByNameLists) {
  std::mt19937 rng(2026);
  int opened = 0;
  for (int round = 0; round < 40; ++round) {
    TempDir dir;
    std::string d = dir.Mkdir("d");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    std::vector<std::string> files;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string name = std::string(rng() % 5 == 0 ? "." : "") + "f" + std::to_string(i);
      std::string path = d + "/" + name;
      switch (rng() % 8) {
        case 0:
          ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
          break;
        case 1:
          ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
          break;
        case 2:
          ASSERT_EQ(::symlink(files.empty() ? "missing" : files[rng() % files.size()].c_str(),
                              path.c_str()), 0);
          break;
        case 3:
          ASSERT_EQ(::symlink(".", path.c_str()), 0);
          break;
        case 4:
          if (!files.empty()) {
            ASSERT_EQ(::link(files[rng() % files.size()].c_str(), path.c_str()), 0);
            break;
          }
          [[fallthrough]];
        default:
          dir.Write("d/" + name, std::string(rng() % 3 == 0 ? 0 : rng() % 5000, 'x'));
          ASSERT_EQ(::chmod(path.c_str(), rng() % 4 == 0 ? 0 : 0644), 0);
          files.push_back(path);
      }
    }
    const std::uint8_t attr = rng() % 3 == 0 ? kAttrReadOnly | kAttrArchive : kAttrAnyButVolume;
    const unsigned refused = rng() % 4;  // names whose number ends so are not opened
    auto may_open = [refused](std::string_view name) {
      return refused == 0 || (name.back() - '0') % 4 != static_cast<int>(refused);
    };
    int dir_fd = ::open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    // Now and then no descriptor past the two listings' own may be kept
    // (the next one is the first file's), or just one.
    const int below_fd = rng() % 4 == 0 ? dir_fd + 3 + static_cast<int>(rng() % 2) : 1 << 20;
    if (round % 2 == 0) {
      EXPECT_EQ(CompareListings(dir_fd, attr, may_open, below_fd, &opened), "") << "round " << round;
    } else {
      int out[2];
      ASSERT_EQ(::pipe(out), 0);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(out[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int ignored_count = 0;
        std::string diff = CompareListings(dir_fd, attr, may_open, below_fd, &ignored_count);
        ssize_t ignored = ::write(out[1], diff.data(), diff.size());
        (void)ignored;
        ::_exit(diff.empty() ? 0 : 1);
      }
      ::close(out[1]);
      char buf[512];
      ssize_t got = ::read(out[0], buf, sizeof buf);
      ::close(out[0]);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << " as uid 65534: " << std::string(buf, got > 0 ? got : 0);
    }
    ::close(dir_fd);
  }
  EXPECT_GT(opened, 100);  // the rounds did open files
}

}  // namespace
}  // namespace varnox
