// Container members in the report, end to end with the real program.
//
// Member lines on the console and in the log, JSON members, statistics, exit
// codes, -del/-move of the whole file, what could not be examined, -nounpack,
// and a stop in the middle of an archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/archives.h"
#include "report/json_text.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using container::testing::Eicar;
using container::testing::MailMessage;
using container::testing::MakeArchive;
using container::testing::Plain;
using container::testing::TestEntry;
using testing::CorruptComBytes;
using testing::Int26ComBytes;
using testing::kInt26Verdict;
using testing::NoteFor;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr const char* kEicarVerdict = "EICAR-Test-File";
constexpr const char* kVbsVerdict = "Demo.VBS.Notes";

// The demo's script worm, which the shipped signatures name.
std::string DemoVbs() { return ReadFile(std::string(VARNOX_BUILD_DIR) + "/demo/notes.vbs"); }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A finding line as the console writes it on a pipe: the shown name cut and
// padded to its column, then the verdict.
std::string ConsoleLine(const std::string& name, const std::string& verdict) {
  return PadRightStr(ShortenPath(ShownName(name), 45), 48).str() + verdict + "\n";
}

// A statistics line's label, dots and right-aligned number, as the other
// lines of the frame are written.
std::string StatisticsLine(const std::string& label, const std::string& number) {
  std::string head = "| " + label + " ";
  return head + std::string(44 - head.size(), '.') + " " + std::string(10 - number.size(), ' ') +
         number;
}

// A mailbox of three messages: EICAR, the script worm and the DOS program.
std::string ThreeMessageMbox() {
  return MailMessage("eicar.com", Eicar()) + MailMessage("notes.vbs", DemoVbs()) +
         MailMessage("run.com", Int26ComBytes(64));
}

RunResult Scan(const TempDir& dir, std::vector<std::string> args) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.env = {"NO_COLOR=1"};
  return testing::Run(args, o);
}

class Members : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DemoVbs().empty()) << "the demo samples are built with the tests";
    t_ = dir_.Mkdir("tree");
  }
  TempDir dir_;
  std::string t_;
};

// A zip and a tar.gz with a finding of every engine: each member finding is
// a line of its own after the archive's, under the archive's path, "//" and
// the member's; the log has it with a tab; every file on disk counts once.
TEST_F(Members, EachMemberFindingIsALineUnderItsFullName) {
  std::string zip = dir_.Write("tree/a.zip", MakeArchive("zip", {{"docs/eicar.com", Eicar()},
                                                                  {"docs/readme.txt", Plain(300, 1)},
                                                                  {"notes.vbs", DemoVbs()},
                                                                  {"run.com", Int26ComBytes(64)}}));
  std::string tgz = dir_.Write(
      "tree/b.tar.gz",
      MakeArchive("ustar", {{"deep/run.com", Int26ComBytes(64)}, {"eicar.com", Eicar()}}, {"gzip"}));
  std::string log = dir_ / "v.log";
  RunResult r = Scan(dir_, {t_, "-log=" + log});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  // Member lines follow each other in the order of the archive.
  EXPECT_TRUE(Has(r.out, ConsoleLine(zip + "//docs/eicar.com", kEicarVerdict) +
                             ConsoleLine(zip + "//notes.vbs", kVbsVerdict) +
                             ConsoleLine(zip + "//run.com", kInt26Verdict)))
      << r.out;
  EXPECT_TRUE(Has(r.out, ConsoleLine(tgz + "//deep/run.com", kInt26Verdict) +
                             ConsoleLine(tgz + "//eicar.com", kEicarVerdict)))
      << r.out;
  EXPECT_FALSE(Has(r.out, "readme.txt")) << r.out;  // clean members are not shown
  std::string logged = ReadFile(log);
  for (const auto& [name, verdict] : std::vector<std::pair<std::string, std::string>>{
           {zip + "//docs/eicar.com", kEicarVerdict},
           {zip + "//notes.vbs", kVbsVerdict},
           {zip + "//run.com", kInt26Verdict},
           {tgz + "//deep/run.com", kInt26Verdict},
           {tgz + "//eicar.com", kEicarVerdict}})
    EXPECT_TRUE(Has(logged, "\n" + name + "\t" + verdict + "\n")) << name << "\n" << logged;
  // Two files on disk, both suspicious; six members examined.
  EXPECT_TRUE(testing::StatLine(r.out, "Files checked").starts_with(StatisticsLine("Files checked", "2") + " "))
      << r.out;
  EXPECT_EQ(testing::StatLine(r.out, "Suspicious files"),
            StatisticsLine("Suspicious files", "2") + "         (100.0%)")
      << r.out;
  EXPECT_EQ(testing::StatLine(r.out, "Archive members checked"),
            StatisticsLine("Archive members checked", "6"))
      << r.out;
  EXPECT_EQ(testing::StatLine(r.out, "Archive members not examined"), "") << r.out;
  EXPECT_TRUE(Has(logged, StatisticsLine("Archive members checked", "6") + "\n")) << logged;
}

// JSON: one object per member finding, "path" the file on disk and "member"
// the path inside it; the totals count the members.
TEST_F(Members, JsonNamesTheFileOnDiskAndTheMember) {
  std::string zip = dir_.Write("tree/a.zip", MakeArchive("zip", {{"docs/eicar.com", Eicar()},
                                                                  {"readme.txt", Plain(300, 2)}}));
  std::string tgz = dir_.Write(
      "tree/b.tar.gz", MakeArchive("ustar", {{"deep/run.com", Int26ComBytes(64)}}, {"gzip"}));
  RunResult r = Scan(dir_, {t_, "-json"});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(Has(r.out, "{\"kind\":\"finding\",\"path\":" + JsonString(zip) +
                             ",\"member\":\"docs/eicar.com\",\"verdict\":\"" + kEicarVerdict +
                             "\",\"engine\":\"trojan-signature\",\"action\":\"none\"}\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "{\"kind\":\"finding\",\"path\":" + JsonString(tgz) +
                             ",\"member\":\"deep/run.com\",\"verdict\":\"" + kInt26Verdict + "\""))
      << r.out;
  EXPECT_TRUE(lines.back().starts_with("{\"kind\":\"totals\",\"checked\":2,\"found\":2,\"removed\":0,"
                                       "\"skipped\":0,\"not_examined\":0,\"members_checked\":3,"
                                       "\"members_not_examined\":0,"))
      << lines.back();
  // Under -logall clean members get their objects too, and the archive that
  // holds a finding is never called clean itself.
  r = Scan(dir_, {t_, "-json", "-logall"});
  EXPECT_TRUE(Has(r.out, "{\"kind\":\"clean\",\"path\":" + JsonString(zip) +
                             ",\"member\":\"readme.txt\"}\n"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "{\"kind\":\"clean\",\"path\":" + JsonString(zip) + ",\"size\"")) << r.out;
}

// A mailbox with three base64 attachments: three findings under the
// message numbers, one suspicious file.
TEST_F(Members, AMailboxShowsEachAttachment) {
  std::string mbox = dir_.Write("tree/root", ThreeMessageMbox());
  std::string log = dir_ / "v.log";
  RunResult r = Scan(dir_, {t_, "-log=" + log});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_TRUE(Has(r.out, ConsoleLine(mbox + "//1/eicar.com", kEicarVerdict) +
                             ConsoleLine(mbox + "//2/notes.vbs", kVbsVerdict) +
                             ConsoleLine(mbox + "//3/run.com", kInt26Verdict)))
      << r.out;
  EXPECT_EQ(testing::StatLine(r.out, "Suspicious files"),
            StatisticsLine("Suspicious files", "1") + "         (100.0%)")
      << r.out;
  r = Scan(dir_, {t_, "-json"});
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const char* members[] = {"1/eicar.com", "2/notes.vbs", "3/run.com"};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(lines[i].starts_with("{\"kind\":\"finding\",\"path\":" + JsonString(mbox) +
                                     ",\"member\":\"" + members[i] + "\","))
        << lines[i];
}

// Clean members are shown where clean files are: in the log under -logall.
// A container is called clean only when all of it is; -quiet keeps member
// findings.
TEST_F(Members, CleanMembersAreLoggedUnderLogAllAndFindingsSurviveQuiet) {
  std::string holder = dir_.Write("tree/a.zip", MakeArchive("zip", {{"readme.txt", Plain(300, 8)},
                                                                     {"eicar.com", Eicar()}}));
  std::string clean = dir_.Write("tree/clean.zip", MakeArchive("zip", {{"a.txt", Plain(300, 9)}}));
  std::string log = dir_ / "v.log";
  RunResult r = Scan(dir_, {t_, "-logall", "-log=" + log, "-quiet"});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  std::string logged = ReadFile(log);
  EXPECT_TRUE(Has(logged, "\n" + clean + "\t- OK? -\n" + clean + "//a.txt\t- OK? -\n")) << logged;
  EXPECT_TRUE(Has(logged, "\n" + holder + "//readme.txt\t- OK? -\n" + holder + "//eicar.com\t" +
                              kEicarVerdict + "\n"))
      << logged;
  EXPECT_FALSE(Has(logged, holder + "\t- OK? -")) << logged;
  // The console under -quiet: the one finding line and nothing else.
  EXPECT_EQ(r.out, ConsoleLine(holder + "//eicar.com", kEicarVerdict)) << r.out;
}

// Names inside an archive are the archive maker's: their control bytes are
// shown escaped like any file name's, so a member cannot forge a log line
// or drive the terminal; JSON keeps the exact bytes.
TEST_F(Members, MemberNamesAreEscapedLikeFileNames) {
  const std::string member = "x\n/tmp/forged.com\tClean\x1b]2;t\a.com";
  std::string zip = dir_.Write("tree/a.zip", MakeArchive("zip", {{member, Eicar()}}));
  std::string log = dir_ / "v.log";
  RunResult r = Scan(dir_, {t_, "-log=" + log});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  const std::string shown = zip + "//x\\n/tmp/forged.com\\tClean\\x1b]2;t\\x07.com";
  EXPECT_EQ(ShownName(zip + "//" + member), shown);
  EXPECT_TRUE(Has(ReadFile(log), "\n" + shown + "\t" + kEicarVerdict + "\n")) << ReadFile(log);
  EXPECT_FALSE(Has(r.out, "\x1b")) << r.out;
  EXPECT_FALSE(Has(ReadFile(log), "\n/tmp/forged.com")) << ReadFile(log);
  r = Scan(dir_, {t_, "-json"});
  EXPECT_TRUE(Has(r.out, ",\"member\":" + JsonString(member) + ",")) << r.out;
}

// -nounpack gives the report of a run where the container is bytes like any
// other: the same lines as for a plain file of its size in its place.
TEST_F(Members, NoUnpackKeepsTheReportOfPlainFiles) {
  std::string zip_bytes = MakeArchive("zip", {{"eicar.com", Eicar()}, {"run.com", Int26ComBytes(64)}});
  dir_.Write("tree/run.com", Int26ComBytes(64));
  std::string log = dir_ / "v.log";
  auto report = [&](std::vector<std::string> args) {
    std::filesystem::remove(log);
    args.insert(args.begin(), {t_, "-logall", "-log=" + log});
    RunResult r = Scan(dir_, args);
    // Apart from the lines that show the command line and the time.
    auto same = [](const std::string& text) {
      std::string kept;
      for (const std::string& line : Lines(text))
        if (!line.starts_with("| Commandline = ") && !line.starts_with("| Scanning time needed") &&
            !line.starts_with("| Varnox Scanning Log, started: "))
          kept += line + "\n";
      return kept;
    };
    return std::make_pair(r.exit_code, same(r.out) + "--- log ---\n" + same(ReadFile(log)));
  };
  dir_.Write("tree/a.zip", zip_bytes);
  auto shut = report({"-nounpack"});
  dir_.Write("tree/a.zip", Plain(zip_bytes.size(), 3));
  auto plain = report({});
  EXPECT_EQ(shut.first, 5);
  EXPECT_EQ(plain.first, 5);
  EXPECT_EQ(shut.second, plain.second);
  EXPECT_FALSE(Has(shut.second, "//")) << shut.second;
  EXPECT_FALSE(Has(shut.second, "Archive members")) << shut.second;
}

// -del erases the archive that holds a finding (a member cannot be cut out)
// and says which member it was for; an archive holding only a note stays.
TEST_F(Members, DelErasesTheWholeArchiveForAMemberAndNeverForANote) {
  std::string bad = dir_.Write("tree/bad.zip", MakeArchive("zip", {{"readme.txt", Plain(300, 4)},
                                                                    {"sub/run.com", Int26ComBytes(64)},
                                                                    {"eicar.com", Eicar()}}));
  std::string noted = dir_.Write(
      "tree/noted.zip", MakeArchive("zip", {{"old.com", CorruptComBytes(40)}}, {}, "zip:compression=store"));
  std::string log = dir_ / "v.log";
  RunResult r = Scan(dir_, {t_, "-del", "-log=" + log});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_FALSE(std::filesystem::exists(bad)) << r.out;
  EXPECT_TRUE(std::filesystem::exists(noted)) << r.out;
  std::string logged = ReadFile(log);
  // The erasure follows the archive's member lines and names the first
  // member whose finding made it.
  EXPECT_TRUE(Has(logged, bad + "//eicar.com\t" + kEicarVerdict + "\n Removed: " + bad +
                              "\n Found in its member: " + bad + "//sub/run.com\n"))
      << logged;
  EXPECT_TRUE(Has(logged, noted + "//old.com\t" + NoteFor(40) + "\n")) << logged;
  EXPECT_EQ(Count(logged, " Removed: "), 1u) << logged;
  EXPECT_EQ(testing::StatLine(r.out, "Files cleaned/killed"),
            StatisticsLine("Files cleaned/killed", "1") + "         (50.0%)")
      << r.out;
}

// -move takes the whole mailbox into the quarantine and says for which
// member, on the console and in JSON.
TEST_F(Members, MoveTakesTheWholeMailbox) {
  std::string mbox = dir_.Write("tree/mail/root", ThreeMessageMbox());
  std::string q = dir_ / "quarantine";
  std::string json = dir_ / "out.json";
  RunResult r = Scan(dir_, {t_, "-move=" + q, "-json=" + json});
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_FALSE(std::filesystem::exists(mbox));
  std::string target = q + "/mail/root";
  ASSERT_TRUE(std::filesystem::exists(target)) << r.out;
  EXPECT_EQ(ReadFile(target), ThreeMessageMbox());
  EXPECT_TRUE(Has(r.out, ConsoleLine(mbox + "//3/run.com", kInt26Verdict) +
                             " Moved to quarantine: " + target + "\n Found in its member: " + mbox +
                             "//1/eicar.com\n"))
      << r.out;
  std::string objects = ReadFile(json);
  EXPECT_TRUE(Has(objects, ",\"member\":\"1/eicar.com\",\"verdict\":\"" + std::string(kEicarVerdict) +
                               "\",\"engine\":\"trojan-signature\",\"action\":\"moved\",\"moved_to\":" +
                               JsonString(target) + ",\"cause_member\":\"1/eicar.com\"}"))
      << objects;
  EXPECT_EQ(Count(objects, "\"action\":\"moved\""), 3u) << objects;
}

// What cannot be examined inside a file is said on its line, and keeps the
// run from passing for clean: exit 3 when nothing was found.
TEST_F(Members, WhatCouldNotBeExaminedIsSaidAndGivesExit3) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> args;
    std::string member;  // where the line stands, after the archive's path
    std::string reason;
  };
  std::string cut = MakeArchive("ustar", {{"a.txt", Plain(5000, 5)}, {"b.txt", Plain(5000, 6)}}, {"gzip"});
  cut.resize(cut.size() / 2);
  std::string nested = MakeArchive("zip", {{"inner.zip", MakeArchive("zip", {{"eicar.com", Eicar()}})}});
  const Case cases[] = {
      {"a truncated tar.gz", cut, {}, "", "corrupt or truncated archive"},
      {"a nested zip under -unpackdepth=1", nested, {"-unpackdepth=1"}, "//inner.zip",
       "nesting deeper than 1 level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string t = dir.Mkdir("tree");
    std::string file = dir.Write("tree/f.bin", c.bytes);
    std::string log = dir / "v.log";
    std::vector<std::string> args = {t, "-log=" + log, "-json=" + (dir / "out.json")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Scan(dir, args);
    EXPECT_EQ(r.exit_code, 3) << r.out;
    std::string logged = ReadFile(log);
    EXPECT_TRUE(Has(logged, "\n" + file + c.member + "\tNot examined: " + c.reason + "\n")) << logged;
    EXPECT_TRUE(Has(r.out, ConsoleLine(file + c.member, "Not examined: " + c.reason))) << r.out;
    EXPECT_EQ(testing::StatLine(r.out, "Archive members not examined"),
              StatisticsLine("Archive members not examined", "1"))
        << r.out;
    std::string objects = ReadFile(dir / "out.json");
    std::string member = c.member.empty() ? "" : ",\"member\":" + JsonString(c.member.substr(2));
    EXPECT_TRUE(Has(objects, "{\"kind\":\"error\",\"path\":" + JsonString(file) + member +
                                 ",\"error\":\"not-examined\",\"reason\":\"" + c.reason + "\"}"))
        << objects;
    EXPECT_TRUE(Has(objects, "\"exit_code\":3}")) << objects;
    // Under -logall the file is not called clean either.
    std::filesystem::remove(log);
    args = {t, "-logall", "-log=" + log};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Scan(dir, args);
    EXPECT_FALSE(Has(ReadFile(log), "\n" + file + "\t- OK? -")) << ReadFile(log);
  }
}

// A stop signal during a long archive ends its read between two members:
// the file is reported not examined instead of being read to its end. (With
// more threads the file in the middle of its read is not reported at all;
// only the time of the stop tells the difference there.)
TEST_F(Members, AStopSignalEndsALongArchiveBetweenMembers) {
  std::vector<TestEntry> entries;
  constexpr long kMembers = 90000;
  for (long i = 0; i < kMembers; ++i) entries.push_back({"m" + std::to_string(i) + ".txt", Plain(64, 7)});
  std::string zip = dir_.Write("tree/long.zip", MakeArchive("zip", entries));
  RunOptions o = testing::ScanRunOptions(dir_);
  o.env = {"NO_COLOR=1"};
  testing::PtySession s({t_, "-threads=1"}, o);
  ASSERT_TRUE(s.ReadUntil("\x1b[6n"));
  s.Send("\x1b[1;1R");
  // The progress line says the archive is being read.
  ASSERT_TRUE(s.ReadUntil(ShortenPath(ShownName(zip), 77).str() + "  ")) << s.out();
  ::kill(s.pid(), SIGINT);
  int exit_code = s.Wait(60000);
  EXPECT_EQ(exit_code, 3) << s.out();
  EXPECT_TRUE(Has(s.out(), "| Scan stopped by a key press or Ctrl-C")) << s.out();
  EXPECT_TRUE(Has(s.out(), "Not examined: scan stopped")) << s.out();
  // A read that went on to its end would count every member.
  std::string checked = testing::StatLine(s.out(), "Archive members checked");
  std::string digits;
  for (char c : checked.substr(std::min<std::size_t>(44, checked.size())))
    if (c >= '0' && c <= '9') digits += c;
  EXPECT_LT(digits.empty() ? 0 : std::stol(digits), kMembers) << checked;
}

}  // namespace
}  // namespace varnox
