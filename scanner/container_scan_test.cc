// Containers through the scanner: each member of an archive, compressed
// file or mail goes through the engines as a file of its member name.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "testing/archives.h"
#include "scanner/file_scanner.h"
#include "sigfiles/signature_set.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using container::testing::Compress;
using container::testing::Eicar;
using container::testing::MailMessage;
using container::testing::MakeArchive;
using container::testing::TestEntry;
using testing::BuiltSignatures;
using testing::CorruptComBytes;
using testing::Int26ComBytes;
using testing::kInt26Verdict;
using testing::NoteFor;
using testing::ReadFile;
using testing::TempDir;

// The demo's script worm, which the shipped signatures name.
std::string DemoVbs() { return ReadFile(std::string(VARNOX_BUILD_DIR) + "/demo/notes.vbs"); }

// member -> verdict text, or "not examined: reason".
std::vector<std::pair<std::string, std::string>> Members(const ScanVerdict& v) {
  std::vector<std::pair<std::string, std::string>> out;
  // Pairs keep the read order of v.members; a member with a not-examined reason shows that reason
  // in place of its text, so an unread member cannot pass for a clean one with empty text.
  for (const MemberVerdict& m : v.members)
    out.emplace_back(m.member, m.not_examined.empty() ? m.text.str() : "not examined: " + m.not_examined);
  return out;
}

// Each Scan writes the bytes to a file in dir_ and builds a new FileScanner over options_ and
// stop_, so a test can change either between scans and the next scan sees it.
class ContainerScan : public ::testing::Test {
 protected:
  ScanVerdict Scan(const std::string& name, const std::string& bytes) {
    std::string path = dir_.Write(name, bytes);
    FileScanner scanner(options_, BuiltSignatures());
    scanner.set_stop(&stop_);
    return scanner.Scan(path, static_cast<std::int64_t>(bytes.size()));
  }
  TempDir dir_;
  Options options_;
  std::atomic<bool> stop_{false};
};

TEST_F(ContainerScan, MembersAreExaminedUnderTheirNamesAtEveryLevel) {
  ASSERT_FALSE(DemoVbs().empty());
  // A gzip-compressed ustar archive nested as inner.tar.gz: its member is reported under the
  // joined path inner.tar.gz//deep/run.com.
  std::string inner = MakeArchive("ustar", {{"deep/run.com", Int26ComBytes(64)}}, {"gzip"});
  std::string zip = MakeArchive("zip", {{"eicar.com", Eicar()},
                                        {"docs/readme.txt", std::string(200, 'a')},
                                        {"docs/notes.vbs", DemoVbs()},
                                        {"inner.tar.gz", inner}});
  // The outer name is no archive's: the bytes decide.
  ScanVerdict v = Scan("samples.dat", zip);
  EXPECT_EQ(v.text.view(), "");  // the archive's own bytes are no finding
  // The container inner.tar.gz is itself a member with a clean verdict, listed before the member
  // read from inside it.
  EXPECT_EQ(Members(v), (std::vector<std::pair<std::string, std::string>>{
                            {"eicar.com", "EICAR-Test-File"},
                            {"docs/readme.txt", ""},
                            {"docs/notes.vbs", "Demo.VBS.Notes"},
                            {"inner.tar.gz", ""},
                            {"inner.tar.gz//deep/run.com", kInt26Verdict},
                        }));
  // Four zip entries plus the one tar member inside inner.tar.gz make 5.
  EXPECT_EQ(v.members_checked, 5u);
  EXPECT_TRUE(v.HoldsFinding());
  EXPECT_TRUE(v.HoldsErasableFinding());
  // The file's own verdict is empty, so ErasingMember returns the first member, in read order,
  // whose finding is no note; eicar.com comes first.
  ASSERT_NE(v.ErasingMember(), nullptr);
  EXPECT_EQ(v.ErasingMember()->member, "eicar.com");
}

TEST_F(ContainerScan, TheExtensionRulesReadTheMembersOwnName) {
  std::string zip = MakeArchive("zip", {{"a/notes.vbs", DemoVbs()}, {"a/notes.dat", DemoVbs()}});
  EXPECT_EQ(Members(Scan("a.zip", zip)), (std::vector<std::pair<std::string, std::string>>{
                                             {"a/notes.vbs", "Demo.VBS.Notes"}, {"a/notes.dat", ""}}));
  // Under -all every member is a script candidate, as every file is.
  options_.scan_all = true;
  // The same script bytes under .dat now reach the script engine; its verdict is stored without
  // the Suspect prefix, so the name is exact.
  EXPECT_EQ(Members(Scan("a.zip", zip))[1].second, "Demo.VBS.Notes");
}

TEST_F(ContainerScan, ASingleCompressedFileIsOneMember) {
  std::string gz = Compress("gzip", Int26ComBytes(4000));
  ScanVerdict v = Scan("a.gz", gz);
  // A gzip file yields one member, reported as data.
  EXPECT_EQ(Members(v), (std::vector<std::pair<std::string, std::string>>{{"data", kInt26Verdict}}));
}

TEST_F(ContainerScan, SwitchedOffTheFileIsScannedAsItsBytesOnly) {
  std::string zip = MakeArchive("zip", {{"eicar.com", Eicar()}});
  options_.unpack = false;
  ScanVerdict v = Scan("a.zip", zip);
  // With unpack off, ExamineMembers never runs: there are no members and none are counted.
  EXPECT_TRUE(v.members.empty());
  EXPECT_EQ(v.members_checked, 0u);
  EXPECT_FALSE(v.HoldsFinding());
  // A stored zip keeps EICAR's bytes at offset 30 + the name: not the start
  // the trojan signature reads, so the file alone is clean.
  EXPECT_EQ(v.text.view(), "");
}

TEST_F(ContainerScan, ANoteInsideAContainerNeverErasesIt) {
  std::string zip = MakeArchive("zip", {{"bad.com", CorruptComBytes(40)}}, {}, "zip:compression=store");
  ScanVerdict v = Scan("a.zip", zip);
  ASSERT_EQ(v.members.size(), 1u);
  EXPECT_EQ(v.members[0].member, "bad.com");
  // The member holds a note: it counts for HoldsFinding, but a note never makes the file erasable,
  // so no member is named to erase it.
  EXPECT_EQ(v.members[0].text.view(), NoteFor(40));
  EXPECT_TRUE(v.HoldsFinding());
  EXPECT_FALSE(v.HoldsErasableFinding());
  EXPECT_EQ(v.ErasingMember(), nullptr);
}

TEST_F(ContainerScan, MailAttachmentsAreExamined) {
  std::string mbox = MailMessage("eicar.com", Eicar()) + MailMessage("notes.vbs", DemoVbs()) +
                     MailMessage("run.com", Int26ComBytes(64));
  ScanVerdict v = Scan("root", mbox);
  std::vector<std::pair<std::string, std::string>> found;
  // Members with an empty verdict are dropped, so only the findings and their numbered per-message
  // paths are compared.
  for (const auto& m : Members(v))
    if (!m.second.empty()) found.push_back(m);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"1/eicar.com", "EICAR-Test-File"},
                       {"2/notes.vbs", "Demo.VBS.Notes"},
                       {"3/run.com", kInt26Verdict},
                   }));
}

TEST_F(ContainerScan, WhatALimitLeavesOutIsSaid) {
  // Three nested zips: l2.zip and l3.zip are read, while l3.zip's own entries lie past the limit
  // and are reported as one not-examined line under l2.zip//l3.zip.
  options_.unpack_limits.max_depth = 2;
  std::string level3 = MakeArchive("zip", {{"eicar.com", Eicar()}});
  std::string level2 = MakeArchive("zip", {{"l3.zip", level3}});
  std::string level1 = MakeArchive("zip", {{"l2.zip", level2}});
  ScanVerdict v = Scan("l1.zip", level1);
  std::vector<std::pair<std::string, std::string>> got = Members(v);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"l2.zip", ""}));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"l2.zip//l3.zip", ""}));
  EXPECT_EQ(got[2].first, "l2.zip//l3.zip");
  EXPECT_EQ(got[2].second, "not examined: nesting deeper than 2 levels");
  // The unread EICAR inside l3.zip is no finding: a member with a not-examined reason never counts
  // as one.
  EXPECT_FALSE(v.HoldsFinding());
}

TEST_F(ContainerScan, ACorruptArchiveIsNotExaminedNeverClean) {
  std::string zip = MakeArchive("zip", {{"a.txt", std::string(5000, 'x')}, {"eicar.com", Eicar()}},
                                {}, "zip:compression=deflate");
  // Halving the deflated archive cuts off its end, where the central directory is; the scan must
  // then say some part was not examined rather than list only clean members.
  zip.resize(zip.size() / 2);
  ScanVerdict v = Scan("cut.zip", zip);
  bool said = false;
  for (const MemberVerdict& m : v.members) said = said || !m.not_examined.empty();
  EXPECT_TRUE(said);
}

TEST_F(ContainerScan, AStopEndsTheReadBetweenMembers) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 50; ++i) entries.push_back({"f" + std::to_string(i) + ".com", Eicar()});
  // With stop_ already set, the first member callback returns before counting anything; the reader
  // then reports a stop, and ExamineMembers adds one entry with an empty path and the reason scan
  // stopped.
  stop_ = true;
  ScanVerdict v = Scan("many.zip", MakeArchive("zip", entries));
  // No member was read, and the file says so instead of passing for clean.
  EXPECT_EQ(Members(v), (std::vector<std::pair<std::string, std::string>>{
                            {"", "not examined: scan stopped"}}));
  EXPECT_EQ(v.members_checked, 0u);
}

}  // namespace
}  // namespace varnox
