// The container reader over archives and compressed files made at test time: names, bytes, nesting, limits, damage, spooling.
#include "container/read/container_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/archives.h"
#include "container/read/walk.h"

namespace varnox::container {
namespace {

using testing::Bytes;
using testing::Compress;
using testing::Eicar;
using testing::KindOf;
using testing::MakeArchive;
using testing::Plain;
using testing::ReadAll;
using testing::RecordingVisitor;
using testing::TestEntry;

using Reports = std::vector<std::pair<std::string, std::string>>;

// The entries include a directory, a symlink, leading "./" and "/", bytes with NUL and 0xFF, and
// an empty file; only the four regular files should come out, under stripped names.
std::vector<TestEntry> TreeEntries() {
  return {
      {"docs/", "", AE_IFDIR},
      {"docs/run.com", Eicar()},
      {"./lead/dot.txt", Plain(3000, 3)},
      {"/abs.bin", std::string("\0\1\2\xFF", 4)},
      {"docs/link", "", AE_IFLNK, "run.com"},
      {"empty.txt", ""},
  };
}

TEST(ContainerArchive, EveryFormatGivesItsMembersExactly) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip stored", MakeArchive("zip", TreeEntries(), {}, "zip:compression=store")},
      {"zip deflate", MakeArchive("zip", TreeEntries(), {}, "zip:compression=deflate")},
      {"7z", MakeArchive("7zip", TreeEntries())},
      {"ustar", MakeArchive("ustar", TreeEntries())},
      {"pax", MakeArchive("pax", TreeEntries())},
      {"tar.gz", MakeArchive("ustar", TreeEntries(), {"gzip"})},
      {"tar.bz2", MakeArchive("ustar", TreeEntries(), {"bzip2"})},
      {"tar.xz", MakeArchive("ustar", TreeEntries(), {"xz"})},
      {"tar.zst", MakeArchive("ustar", TreeEntries(), {"zstd"})},
      {"cpio newc", MakeArchive("newc", TreeEntries())},
      {"cpio odc", MakeArchive("cpio", TreeEntries())},
      {"cpio.gz", MakeArchive("newc", TreeEntries(), {"gzip"})},
      {"iso9660", MakeArchive("iso9660", TreeEntries())},
  };
  ContainerReader reader;  // one reader for all: nothing carries over
  for (const Case& c : cases) {
    RecordingVisitor v;
    EXPECT_EQ(ReadAll(reader, c.bytes, v), ReadStatus::kComplete) << c.what << "\n" << v.Reports();
    std::vector<std::string> paths = v.Paths();
    // Sorted, so only the set of paths is compared, not their order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"abs.bin", "docs/run.com", "empty.txt", "lead/dot.txt"}))
        << c.what;
    for (const TestEntry& e : TreeEntries()) {
      if (e.type != AE_IFREG) continue;
      // Looked up by the stripped name, the same way the reader names members.
      const testing::SeenMember* m = v.Find(std::string(StripLeading(e.name)));
      ASSERT_NE(m, nullptr) << c.what << " " << e.name;
      // Byte-exact, so the NUL in abs.bin and the empty file must both survive.
      EXPECT_EQ(m->bytes, e.bytes) << c.what << " " << e.name << " size " << m->bytes.size();
      // No member reaches a default limit, so none may be cut.
      EXPECT_FALSE(m->cut);
    }
  }
}

// ar holds flat names only; the xar test holds one member, as this
// libarchive's xar pair hands the second member of an archive it wrote the
// tail of the first as well.
TEST(ContainerArchive, ArAndXarMembers) {
  ContainerReader reader;
  RecordingVisitor v;
  std::string ar = MakeArchive("arsvr4", {{"run.com", Eicar()}, {"b.o", Plain(100, 4)}});
  EXPECT_EQ(ReadAll(reader, ar, v), ReadStatus::kComplete) << v.Reports();
  // Members arrive in archive order.
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"run.com", "b.o"}));
  EXPECT_EQ(v.members[0].bytes, Eicar());
  EXPECT_EQ(v.members[1].bytes, Plain(100, 4));
  RecordingVisitor x;
  std::string xar = MakeArchive("xar", {{"docs/", "", AE_IFDIR}, {"docs/run.com", Eicar()}});
  EXPECT_EQ(ReadAll(reader, xar, x), ReadStatus::kComplete) << x.Reports();
  EXPECT_EQ(x.Paths(), (std::vector<std::string>{"docs/run.com"}));
  EXPECT_EQ(x.members[0].bytes, Eicar());
}

// Nesting: the container member is handed over itself, then its members
// follow under "//".
TEST(ContainerArchive, NestedContainersJoinWithDoubleSlash) {
  std::string inner = MakeArchive("zip", {{"run.com", Eicar()}, {"deep/x.txt", "x"}});
  std::string outer = MakeArchive("ustar", {{"bundle/inner.zip", inner}, {"after.txt", "after"}}, {"gzip"});
  ContainerReader reader;
  RecordingVisitor v;
  EXPECT_EQ(ReadAll(reader, outer, v), ReadStatus::kComplete) << v.Reports();
  // The inner zip is delivered before its own members, and after.txt follows once the nested read
  // ends.
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"bundle/inner.zip", "bundle/inner.zip//run.com",
                                                 "bundle/inner.zip//deep/x.txt", "after.txt"}));
  // The container member's bytes are the inner zip, unchanged.
  EXPECT_EQ(v.members[0].bytes, inner);
  EXPECT_EQ(v.members[1].bytes, Eicar());
}

TEST(ContainerArchive, SingleCompressedFilesAreOneMember) {
  std::string payload = Eicar() + Plain(5000, 5);
  std::string zip = MakeArchive("zip", {{"run.com", Eicar()}});
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
    std::string first = {};  // the first member's bytes when not the payload or the zip
  } cases[] = {
      {"gzip", Compress("gzip", payload), {"data"}},
      {"gzip storing a name", testing::GzipWithName("./dir/run.com", payload), {"dir/run.com"}},
      {"xz", Compress("xz", payload), {"data"}},
      {"bzip2", Compress("bzip2", payload), {"data"}},
      {"zstd", Compress("zstd", payload), {"data"}},
      {"lzma", Compress("lzma", payload), {"data"}},
      {"compress", Compress("compress", payload), {"data"}},
      {"a zip in gzip", Compress("gzip", zip), {"data", "data//run.com"}},
      // Zero blocks first read as an empty tar; the stream is still a file.
      {"gzip of zeros, then bytes", Compress("gzip", std::string(2048, '\0') + payload), {"data"},
       std::string(2048, '\0') + payload},
      {"xz of zeros, then bytes", Compress("xz", std::string(4096, '\0') + payload), {"data"},
       std::string(4096, '\0') + payload},
  };
  ContainerReader reader;
  for (const Case& c : cases) {
    RecordingVisitor v;
    EXPECT_EQ(ReadAll(reader, c.bytes, v), ReadStatus::kComplete) << c.what << "\n" << v.Reports();
    EXPECT_EQ(v.Paths(), c.paths) << c.what;
    // The expected first bytes are the explicit ones if set, else the payload for one path, else
    // the zip for two.
    std::string expected = !c.first.empty() ? c.first : c.paths.size() == 1 ? payload : zip;
    if (!v.members.empty()) {
      EXPECT_EQ(v.members[0].bytes, expected) << c.what;
    }
  }
}

TEST(ContainerArchive, EncryptedMembersAreReportedAndTheRestRead) {
  for (const char* method : {"zip:encryption=traditional", "zip:encryption=aes256"}) {
    // libarchive encrypts every member it writes with the passphrase set, so
    // the plain member comes from a second archive, nested.
    std::string locked = MakeArchive("zip", {{"secret.com", Eicar()}}, {}, method, "pass");
    std::string outer = MakeArchive("zip", {{"locked.zip", locked}, {"plain.txt", "open"}});
    ContainerReader reader;
    RecordingVisitor v;
    // The encrypted member's report makes the read incomplete even though every other member comes
    // through.
    EXPECT_EQ(ReadAll(reader, outer, v), ReadStatus::kIncomplete) << method;
    // secret.com is reported before delivery, so it never appears among the members.
    EXPECT_EQ(v.Paths(), (std::vector<std::string>{"locked.zip", "plain.txt"})) << method;
    // The report path joins the nested name with "//".
    EXPECT_EQ(v.reports, (Reports{{"locked.zip//secret.com", "encrypted member"}})) << method;
  }
}

// Limits small enough for test data: depth 2, 1 KiB per member, 4 KiB in all, three members.
Limits Small() {
  Limits l;
  l.max_depth = 2;
  l.max_member_bytes = 1024;
  l.max_total_bytes = 4096;
  l.max_members = 3;
  return l;
}

TEST(ContainerLimits, NestingStopsAtTheDepth) {
  std::string level3 = MakeArchive("zip", {{"run.com", Eicar()}});
  std::string level2 = MakeArchive("zip", {{"level3.zip", level3}});
  std::string level1 = MakeArchive("zip", {{"level2.zip", level2}});
  Limits l;
  l.max_depth = 2;
  ContainerReader reader(l);
  RecordingVisitor v;
  // With max_depth 2, level2.zip is opened, but level3.zip is only delivered and reported, not
  // opened.
  EXPECT_EQ(ReadAll(reader, level1, v), ReadStatus::kIncomplete);
  // The deepest container is still handed over as bytes, but not opened.
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"level2.zip", "level2.zip//level3.zip"}));
  EXPECT_EQ(v.reports, (Reports{{"level2.zip//level3.zip", "nesting deeper than 2 levels"}}));
  RecordingVisitor deeper;
  // Default limits on the same reader reach the innermost member.
  reader.set_limits(Limits{});
  EXPECT_EQ(ReadAll(reader, level1, deeper), ReadStatus::kComplete);
  EXPECT_EQ(deeper.Paths().back(), "level2.zip//level3.zip//run.com");
}

TEST(ContainerLimits, MemberSizeTotalAndCountAreReported) {
  std::string big = Plain(3000, 6);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
    std::vector<std::size_t> sizes;
    Reports reports;
  } cases[] = {
      {"a member above 1 KiB is cut",
       MakeArchive("zip", {{"big.txt", big}, {"small.txt", "s"}}),
       {"big.txt", "small.txt"},
       {1024, 1},
       {{"big.txt", "member larger than 1 KiB, scanned in part"}}},
      {"the same in a compressed tar, past the rest by decompressing",
       MakeArchive("ustar", {{"big.txt", big}, {"small.txt", "s"}}, {"gzip"}),
       {"big.txt", "small.txt"},
       {1024, 1},
       {{"big.txt", "member larger than 1 KiB, scanned in part"}}},
      {"more than 3 members",
       MakeArchive("ustar", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}),
       {"1", "2", "3"},
       {1, 1, 1},
       {{"", "more than 3 members"}}},
  };
  ContainerReader reader(Small());
  for (const Case& c : cases) {
    RecordingVisitor v;
    EXPECT_EQ(ReadAll(reader, c.bytes, v), ReadStatus::kIncomplete) << c.what;
    EXPECT_EQ(v.Paths(), c.paths) << c.what;
    for (std::size_t i = 0; i < v.members.size() && i < c.sizes.size(); ++i) {
      EXPECT_EQ(v.members[i].bytes.size(), c.sizes[i]) << c.what << " " << v.members[i].path;
      // Only members cut at exactly the member limit may be marked cut.
      EXPECT_EQ(v.members[i].cut, c.sizes[i] == 1024) << c.what << " " << v.members[i].path;
    }
    EXPECT_EQ(v.reports, c.reports) << c.what;
  }
}

TEST(ContainerLimits, TotalExpansionEndsTheWholeRead) {
  Limits l;
  l.max_member_bytes = 8000;
  l.max_total_bytes = 6000;
  // Stored, so the member data do not shrink and the sums below hold.
  std::string inner = MakeArchive("zip", {{"b", Plain(1000, 8)}, {"c", Plain(2000, 9)}}, {},
                                  "zip:compression=store");
  std::string outer = MakeArchive("ustar", {{"a", Plain(1000, 7)}, {"in.zip", inner}, {"after", "z"}});
  // a, the zip's own bytes and b leave too little for c; after is never read.
  ASSERT_LT(1000 + inner.size() + 1000, 6000u);
  // Only member data count toward the total: a, the zip delivered whole, then b; c gets what is
  // left and the walk ends.
  std::size_t left = 6000 - 1000 - inner.size() - 1000;
  ASSERT_LT(left, 2000u);
  ContainerReader reader(l);
  RecordingVisitor v;
  EXPECT_EQ(ReadAll(reader, outer, v), ReadStatus::kIncomplete);
  // after is never reached once the total is full.
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"a", "in.zip", "in.zip//b", "in.zip//c"}));
  // c holds exactly the bytes left under the total and is marked cut.
  EXPECT_EQ(v.members.back().bytes, Plain(2000, 9).substr(0, left));
  EXPECT_TRUE(v.members.back().cut);
  // The total is reported once, against "", not against c.
  EXPECT_EQ(v.reports, (Reports{{"", "expands beyond 6000 bytes in total"}}));
}

TEST(ContainerLimits, CompressionBombIsCut) {
  std::string zeros(4 << 20, '\0');
  Limits l;
  // The ratio is checked from 256 KiB of output onward, against a limit of 100.
  l.ratio_check_bytes = 256 << 10;
  l.max_ratio = 100;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip", MakeArchive("zip", {{"bomb", zeros}, {"after.txt", "after"}})},
      {"tar.bz2", MakeArchive("ustar", {{"bomb", zeros}, {"after.txt", "after"}}, {"bzip2"})},
  };
  for (const Case& c : cases) {
    ContainerReader reader(l);
    RecordingVisitor v;
    EXPECT_EQ(ReadAll(reader, c.bytes, v), ReadStatus::kIncomplete) << c.what;
    ASSERT_EQ(v.Paths(), (std::vector<std::string>{"bomb", "after.txt"})) << c.what << "\n" << v.Reports();
    EXPECT_TRUE(v.members[0].cut);
    // At least the check size came out before the cut, but less than the whole member.
    EXPECT_GE(v.members[0].bytes.size(), l.ratio_check_bytes);
    EXPECT_LT(v.members[0].bytes.size(), zeros.size());
    // The member after the bomb is read in full.
    EXPECT_EQ(v.members[1].bytes, "after");
    EXPECT_EQ(v.reports, (Reports{{"bomb", "compression ratio above 100"}})) << c.what;
  }
}

// Damaged containers are reported, never a crash; what came before the
// damage is still handed over.
TEST(ContainerDamage, CutAndFlippedArchivesAreReported) {
  std::vector<TestEntry> entries = {{"first.txt", Plain(20000, 10)}, {"second.txt", Plain(20000, 11)}};
  std::string zip = MakeArchive("zip", entries);
  std::string targz = MakeArchive("ustar", entries, {"gzip"});
  std::string flipped_zip = zip;
  // Forty bytes from offset 100 are xored with a constant.
  for (std::size_t i = 100; i < 140; ++i) flipped_zip[i] = static_cast<char>(flipped_zip[i] ^ 0x5A);
  std::string flipped_targz = targz;
  // Twenty bytes from offset 40 are xored with the same constant.
  for (std::size_t i = 40; i < 60; ++i) flipped_targz[i] = static_cast<char>(flipped_targz[i] ^ 0x5A);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zip cut in the middle", zip.substr(0, zip.size() / 2)},
      {"zip cut after its first header", zip.substr(0, 40)},
      {"zip with flipped bytes", flipped_zip},
      {"tar.gz cut in the middle", targz.substr(0, targz.size() / 2)},
      {"tar.gz with flipped bytes", flipped_targz},
      {"gzip header alone", targz.substr(0, 12)},
  };
  ContainerReader reader;
  for (const Case& c : cases) {
    RecordingVisitor v;
    // The kind is recognised from the damaged bytes themselves, as a caller would do.
    ContainerKind kind = KindOf(c.bytes);
    ASSERT_NE(kind, ContainerKind::kNone) << c.what;
    EXPECT_EQ(reader.Read(Bytes(c.bytes), kind, v), ReadStatus::kIncomplete) << c.what;
    ASSERT_FALSE(v.reports.empty()) << c.what;
    // Damage must map to one of these two reasons, never to encryption or a read error.
    for (const auto& [path, reason] : v.reports)
      EXPECT_TRUE(reason == "corrupt or truncated archive" || reason == "unsupported compression method")
          << c.what << ": " << reason;
    for (const testing::SeenMember& m : v.members) {
      // Uncut members must match the originals exactly; a cut one may hold anything up to the
      // damage.
      if (!m.cut) {
        EXPECT_EQ(m.bytes, m.path == "first.txt" ? entries[0].bytes : entries[1].bytes) << c.what;
      }
    }
  }
}

TEST(ContainerDamage, WrongKindIsReportedNotRead) {
  ContainerReader reader;
  RecordingVisitor v;
  std::string text = Plain(1000, 12);
  // Plain text given as a zip fails, and the failure is reported against "".
  EXPECT_EQ(reader.Read(Bytes(text), ContainerKind::kZip, v), ReadStatus::kIncomplete);
  EXPECT_TRUE(v.members.empty());
  EXPECT_EQ(v.reports, (Reports{{"", "corrupt or truncated archive"}}));
  RecordingVisitor none;
  // kNone reads nothing and reports nothing, so the read is complete.
  EXPECT_EQ(reader.Read(Bytes(text), ContainerKind::kNone, none), ReadStatus::kComplete);
  EXPECT_TRUE(none.members.empty() && none.reports.empty());
}

TEST(ContainerArchive, RecognisedButNotReadKindsSaySo) {
  struct Case {
    ContainerKind kind;
    const char* reason;
  } cases[] = {{ContainerKind::kArj, "ARJ archives are not read"},
               {ContainerKind::kZoo, "ZOO archives are not read"},
               {ContainerKind::kArc, "ARC archives are not read"}};
  // At the top level the same bytes serve every kind, because the kind passed in, not the bytes,
  // picks the report.
  std::string inner = std::string("\x60\xEA\x2A\x00", 4) + std::string(60, '\0');
  for (const Case& c : cases) {
    ContainerReader reader;
    RecordingVisitor v;
    EXPECT_EQ(reader.Read(Bytes(inner), c.kind, v), ReadStatus::kIncomplete);
    EXPECT_EQ(v.reports, (Reports{{"", c.reason}}));
  }
  // Inside an archive the report names the member.
  ContainerReader reader;
  RecordingVisitor v;
  // Inside an archive the member's kind comes from RecogniseBytes, and the report names the
  // member.
  ReadAll(reader, MakeArchive("zip", {{"old.arj", inner}}), v);
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"old.arj"}));
  EXPECT_EQ(v.reports, (Reports{{"old.arj", "ARJ archives are not read"}}));
}

TEST(ContainerReader, StoppingEndsTheRead) {
  std::string inner = MakeArchive("zip", {{"run.com", Eicar()}});
  std::string outer = MakeArchive("ustar", {{"in.zip", inner}, {"b", "b"}, {"c", "c"}});
  ContainerReader reader;
  RecordingVisitor v;
  // The visitor refuses after its second member, the nested run.com, so b and c are never read.
  v.stop_after = 2;
  EXPECT_EQ(ReadAll(reader, outer, v), ReadStatus::kStopped);
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"in.zip", "in.zip//run.com"}));
}

// A member longer than the in-memory bound comes as a temporary file with
// the same bytes, and is opened as a container from there.
TEST(ContainerSpool, LongMembersComeFromATemporaryFile) {
  std::string long_text = Plain(200000, 13);
  std::string inner = MakeArchive("zip", {{"run.com", Eicar()}, {"pad", Plain(100000, 14)}}, {},
                                  "zip:compression=store");
  std::string outer = MakeArchive("ustar", {{"long.txt", long_text}, {"in.zip", inner}, {"s", "s"}}, {"xz"});
  Limits l;
  // With 64 KiB in memory, long.txt, in.zip and pad pass the bound and are spooled, while s stays
  // in memory.
  l.in_memory_bytes = 64 << 10;
  ContainerReader reader(l);
  for (int round = 0; round < 2; ++round) {  // the buffers are reused
    RecordingVisitor v;
    EXPECT_EQ(ReadAll(reader, outer, v), ReadStatus::kComplete) << v.Reports();
    ASSERT_EQ(v.Paths(), (std::vector<std::string>{"long.txt", "in.zip", "in.zip//run.com", "in.zip//pad", "s"}));
    EXPECT_TRUE(v.members[0].spooled);
    EXPECT_EQ(v.members[0].bytes, long_text);
    EXPECT_TRUE(v.members[1].spooled);
    // The nested zip is read from its temporary file through the descriptor.
    EXPECT_EQ(v.members[1].bytes, inner);
    EXPECT_EQ(v.members[2].bytes, Eicar());
    EXPECT_TRUE(v.members[3].spooled);
    EXPECT_FALSE(v.members[4].spooled);
  }
}

TEST(ContainerSpool, NoNameIsLeftInTheTemporaryDirectory) {
  char dir_template[] = "/tmp/varnox-spool-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  // Temporary files go under TMPDIR, pointed here at a fresh directory.
  setenv("TMPDIR", dir.c_str(), 1);
  Limits l;
  l.in_memory_bytes = 1024;
  ContainerReader reader(l);
  RecordingVisitor v;
  std::string zip = MakeArchive("zip", {{"a", Plain(5000, 15)}});
  EXPECT_EQ(ReadAll(reader, zip, v), ReadStatus::kComplete);
  // TMPDIR is restored before any assertion can end the test.
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_EQ(v.members.size(), 1u);
  EXPECT_TRUE(v.members[0].spooled);
  EXPECT_EQ(v.members[0].bytes, Plain(5000, 15));
  // rmdir succeeds only on an empty directory, so any spool file left behind fails the test.
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "something was left in " << dir;
}

// From a descriptor: read by pread, so where the caller's offset stands
// does not matter and it is not moved.
TEST(ContainerReader, DescriptorReadsLeaveTheOffsetAlone) {
  std::string tar = MakeArchive("ustar", {{"run.com", Eicar()}, {"b.txt", Plain(50000, 16)}}, {"gzip"});
  std::string mail = "From a@example.org Mon Jan  1 00:00:00 2001\nFrom: a@example.org\nSubject: s\n\nbody\n";
  for (const std::string* bytes : {&tar, &mail}) {
    char path[] = "/tmp/varnox-fd-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Unlinked at once; the descriptor keeps the file alive until close.
    unlink(path);
    ASSERT_EQ(write(fd, bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
    // Offset 7, so a read that relied on the descriptor's offset would start mid-file.
    ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
    ContainerReader reader;
    RecordingVisitor from_fd, from_memory;
    EXPECT_EQ(reader.Read(fd, bytes->size(), KindOf(*bytes), from_fd), ReadStatus::kComplete) << from_fd.Reports();
    // pread leaves the offset where the caller set it.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    ReadAll(reader, *bytes, from_memory);
    // Descriptor and memory reads must agree member by member.
    ASSERT_EQ(from_fd.Paths(), from_memory.Paths());
    ASSERT_FALSE(from_fd.members.empty());
    for (std::size_t i = 0; i < from_fd.members.size(); ++i)
      EXPECT_EQ(from_fd.members[i].bytes, from_memory.members[i].bytes);
    close(fd);
  }
}

}  // namespace
}  // namespace varnox::container
