// The program in scripts and pipelines: the JSON-lines report, lists on
// standard input, several targets, excludes, the size limit, quarantine,
// warnings and whole report lines, run end to end over real trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/json_text.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CorruptComBytes;
using testing::Int26ComBytes;
using testing::kInt26Verdict;
using testing::NoteFor;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Splits at each '\n', and a final newline adds no empty element, so "a\nb\n" gives {"a","b"}
// while "a\n\nb" gives {"a","","b"}; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Past the newline; when no newline was left, end is text.size(), so at passes the end and the
    // loop stops.
    at = end + 1;
  }
  return lines;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The program run by a shell, so that pipes, standard input and standard
// error are the shell's: what a user types is what the test runs.
RunResult Shell(const TempDir& dir, const std::string& command) {
  // The usual scan options for dir, with /bin/sh as the program run, so the command string below
  // is what the shell executes.
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  // The command sees the scanner's binary as $V, so each test writes "$V ..." just as a user
  // would.
  return testing::Run({"-c", "V=" + std::string(VARNOX_BINARY) + "; " + command}, o);
}

// Single quotes keep the shell from splitting or expanding the temporary paths.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A tree with a trojan, a note, a clean file and a finding whose name is
// no UTF-8.
class JsonReport : public ::testing::Test {
 protected:
  // Sizes behind the totals line: the trojan and the note are 40 bytes each (their reported
  // sizes), the clean file 64 and the odd one 50, together 194.
  void SetUp() override {
    t_ = dir_.Mkdir("tree");
    trojan_ = dir_.Write("tree/a.com", Int26ComBytes());
    note_ = dir_.Write("tree/sub/b.com", CorruptComBytes());
    clean_ = dir_.Write("tree/c.com", std::string(64, 'x'));
    // The bytes 0xff 0xfe are no valid UTF-8, so this finding needs path_base64 to carry its name
    // exactly.
    odd_ = dir_.Write(std::string("tree/\xff\xfe.com"), Int26ComBytes(50));
  }
  TempDir dir_;
  std::string t_, trojan_, note_, clean_, odd_;
};

// Exit 5 because at least one file was found; four lines are the trojan, the note, the odd name
// and the totals, with the clean file left out.
TEST_F(JsonReport, StandardOutputHoldsOneObjectPerLineAndNothingElse) {
  RunResult r = testing::Run({t_, "-json"}, testing::ScanRunOptions(dir_));
  EXPECT_EQ(r.exit_code, 5);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  // The whole object is matched, so the order of its fields is part of what the test holds.
  EXPECT_TRUE(Has(r.out, "{\"kind\":\"finding\",\"path\":" + JsonString(trojan_) +
                             ",\"verdict\":\"" + kInt26Verdict +
                             "\",\"engine\":\"trojan-signature\",\"size\":40,\"action\":\"none\"}"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "{\"kind\":\"note\",\"path\":" + JsonString(note_) + ",\"verdict\":\"" +
                             NoteFor(40) + "\",\"engine\":\"header\""))
      << r.out;
  // The name's bytes travel exactly in base64 beside the readable string.
  EXPECT_TRUE(Has(r.out, "\"path\":" + JsonString(odd_) + ",\"path_base64\":\"" + Base64(odd_) +
                             "\""))
      << r.out;
  EXPECT_FALSE(Has(r.out, "\"kind\":\"clean\""));  // only under -logall
  // checked 4 counts every file, found 3 counts the trojan, the note and the odd name, and bytes
  // is 40+40+64+50 = 194.
  EXPECT_EQ(lines.back(),
            "{\"kind\":\"totals\",\"checked\":4,\"found\":3,\"removed\":0,\"skipped\":0,"
            "\"not_examined\":0,\"bytes\":194,\"stopped\":false,\"exit_code\":5}");
}

// With -json=FILE the human report stays on standard output; the file holds five lines: four file
// lines, the clean one included under -logall, plus the totals.
TEST_F(JsonReport, LogAllAddsCleanFilesAndTheFileFormKeepsTheHumanReport) {
  std::string json = dir_ / "out.json";
  RunResult r = testing::Run({t_, "-json=" + json, "-logall"}, testing::ScanRunOptions(dir_));
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(Has(r.out, "Scanning finished!")) << r.out;
  std::string text = ReadFile(json);
  EXPECT_TRUE(Has(text, "{\"kind\":\"clean\",\"path\":" + JsonString(clean_) + ",\"size\":64}"))
      << text;
  EXPECT_EQ(Lines(text).size(), 5u) << text;
}

TEST_F(JsonReport, JqSelectsTheFindings) {
  // jq is an outside tool; without it the test is skipped, not failed.
  if (::access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "no jq";
  // In jq, "//" takes path_base64 where present and path otherwise; selecting "finding" leaves out
  // the note, so two paths remain.
  RunResult r = Shell(dir_, "$V " + Quoted(t_) + " -json | jq -r 'select(.kind==\"finding\") | .path_base64 // .path'");
  std::vector<std::string> paths = Lines(r.out);
  ASSERT_EQ(paths.size(), 2u) << r.out;
  EXPECT_EQ(paths[0], trojan_);
  EXPECT_EQ(paths[1], Base64(odd_));
}

TEST_F(JsonReport, ReportInAFileHoldsWholeLinesOnly) {
  RunResult r = testing::Run({t_}, testing::ScanRunOptions(dir_));
  // Standard output here is no terminal: no carriage return means no progress line that is redrawn
  // in place.
  EXPECT_FALSE(Has(r.out, "\r")) << r.out;
  // The finding starts its line: no progress fragment before it.
  EXPECT_TRUE(Has(r.out, "\n" + trojan_.substr(0, 3))) << r.out;
}

// What find -print0 writes, names with line ends included, is scanned
// exactly: nothing more, nothing less.
TEST(ListOnStandardInput, NulSeparatedNamesFromFind) {
  // The newline inside "line\nbreak.exe" would split a line-separated list in two; only NUL
  // separators keep it whole.
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/a.exe", Int26ComBytes());
  dir.Write("tree/line\nbreak.exe", Int26ComBytes());
  dir.Write("tree/other.com", Int26ComBytes());
  // find's -name '*.exe' leaves other.com out of the list, so it must not be scanned although it
  // lies in the same tree.
  RunResult r = Shell(dir, "find " + Quoted(t) + " -name '*.exe' -print0 | $V -list=- -null -json");
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_TRUE(Has(r.out, JsonString(t + "/a.exe"))) << r.out;
  EXPECT_TRUE(Has(r.out, JsonString(t + "/line\nbreak.exe"))) << r.out;
  EXPECT_FALSE(Has(r.out, "other.com")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"checked\":2,\"found\":2")) << r.out;
}

TEST(ListOnStandardInput, LineSeparatedNames) {
  TempDir dir;
  std::string a = dir.Write("a.com", Int26ComBytes());
  dir.Write("b.com", Int26ComBytes());
  // Only a.com is listed, so b.com beside it is not scanned: checked 1.
  RunResult r = Shell(dir, "printf '%s\\n' " + Quoted(a) + " | $V -list=- -json");
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(Has(r.out, "\"checked\":1,\"found\":1")) << r.out;
}

TEST(SeveralTargets, WalkedInOrderIntoOneReport) {
  TempDir dir;
  std::string a = dir.Mkdir("a"), b = dir.Mkdir("b");
  std::string in_a = dir.Write("a/x.com", Int26ComBytes());
  std::string in_b = dir.Write("b/y.com", Int26ComBytes());
  std::string one = dir.Write("one.exe", Int26ComBytes());
  RunOptions o = testing::ScanRunOptions(dir);
  // The targets are given b before a, not alphabetically, and the report must follow that order.
  RunResult r = testing::Run({b, a, "./one.exe", "-json"}, o);
  EXPECT_EQ(r.exit_code, 5);
  std::size_t pb = r.out.find(JsonString(in_b)), pa = r.out.find(JsonString(in_a)),
              po = r.out.find(JsonString(one));
  ASSERT_NE(pb, std::string::npos) << r.out;
  ASSERT_NE(pa, std::string::npos) << r.out;
  ASSERT_NE(po, std::string::npos) << r.out;
  EXPECT_LT(pb, pa);
  EXPECT_LT(pa, po);
  EXPECT_TRUE(Has(r.out, "\"checked\":3,\"found\":3")) << r.out;
  // The human report: one statistics block.
  RunResult human = testing::Run({b, a, "./one.exe"}, o);
  // Equal first and last positions mean the word appears at most once over three targets.
  EXPECT_EQ(human.out.find("Statistics"), human.out.rfind("Statistics"));
  EXPECT_TRUE(Has(human.out, "| Scanning \"" + one + "\"")) << human.out;
}

TEST(SkippedFiles, ExcludeAndMaxSizeCountAsALineOfTheirOwn) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  dir.Write("tree/keep.com", Int26ComBytes());
  // 5000 is more than 4K (4096 bytes), so big.com is skipped by -maxsize.
  dir.Write("tree/big.com", Int26ComBytes(5000));
  dir.Write("tree/skip.exe", Int26ComBytes());
  dir.Write("tree/cache/deep.com", Int26ComBytes());
  RunOptions o = testing::ScanRunOptions(dir);
  // "-EXCLUDE" and "4K" check that switch names and the size suffix are case-insensitive; the
  // second exclude names the directory by its full path.
  RunResult r = testing::Run({t, "-exclude=*.exe", "-EXCLUDE=" + t + "/cache", "-maxsize=4K"}, o);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(testing::StatLine(r.out, "Files excluded/skipped"),
            "| Files excluded/skipped ...................          2")
      << r.out;  // skip.exe and big.com; the excluded directory is not entered
  // keep.com is the only file checked, and it is found, hence 1 and 100.0%.
  EXPECT_TRUE(Has(testing::StatLine(r.out, "Suspicious files"), "          1         (100.0%)"));
  // This time the directory is excluded by its bare name and the suffix is a lower-case "k", with
  // the same counts.
  RunResult j = testing::Run({t, "-exclude=*.exe", "-exclude=cache", "-maxsize=4k", "-json"}, o);
  EXPECT_TRUE(Has(j.out, "\"checked\":1,\"found\":1,\"removed\":0,\"skipped\":2")) << j.out;
  // Without the switches nothing is skipped and the line is not shown.
  RunResult all = testing::Run({t}, o);
  EXPECT_EQ(testing::StatLine(all.out, "Files excluded/skipped"), "");
}

TEST(Quarantine, MovesFindingsBelowTheFolderAndNeverOverwrites) {
  TempDir dir;
  std::string t = dir.Mkdir("tree");
  std::string q = dir / "quarantine";
  dir.Write("tree/sub/a.com", Int26ComBytes());
  dir.Write("tree/n.com", CorruptComBytes());
  // A file already in the quarantine under the finding's own relative path, so the move must
  // choose another name.
  dir.Write("quarantine/sub/a.com", "earlier");
  RunOptions o = testing::ScanRunOptions(dir);
  RunResult r = testing::Run({t, "-move=" + q, "-json"}, o);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_FALSE(std::filesystem::exists(t + "/sub/a.com"));
  // The earlier file is kept and the moved one gets the suffix ".1".
  EXPECT_EQ(ReadFile(q + "/sub/a.com"), "earlier");
  EXPECT_EQ(ReadFile(q + "/sub/a.com.1"), Int26ComBytes());
  EXPECT_TRUE(Has(r.out, "\"action\":\"moved\",\"moved_to\":" + JsonString(q + "/sub/a.com.1")))
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(t + "/n.com"));  // a note stays
  // found counts the note too, removed counts only the file that was moved.
  EXPECT_TRUE(Has(r.out, "\"found\":2,\"removed\":1")) << r.out;

  // The human report names the move; the quarantine inside the tree is not
  // scanned again.
  dir.Write("tree/b.com", Int26ComBytes());
  // The quarantine now lies inside the scanned tree itself.
  RunResult human = testing::Run({t, "-move=" + t + "/q"}, o);
  EXPECT_TRUE(Has(human.out, " Moved to quarantine: " + t + "/q/b.com")) << human.out;
  EXPECT_TRUE(std::filesystem::exists(t + "/q/b.com"));
  // The walk reaches t/q, but the quarantine's identity is the program's own, so b.com there is
  // not scanned again and only the note is found.
  RunResult again = testing::Run({t, "-move=" + t + "/q", "-json"}, o);
  EXPECT_TRUE(Has(again.out, "\"found\":1,")) << again.out;  // n.com only
}

TEST(CommandLine, VersionLineAndWarningsOnStandardError) {
  TempDir dir;
  RunResult v = testing::Run({"-version"}, testing::ScanRunOptions(dir));
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_TRUE(Has(v.out, "Varnox/Linux32 6.13-767\n")) << v.out;
  EXPECT_FALSE(Has(v.out, "Statistics"));

  std::string t = dir.Mkdir("tree");
  // "2>&1" comes before ">/dev/null", so standard error goes to the captured pipe and standard
  // output is dropped: w.out holds only the warnings.
  RunResult w = Shell(dir, "$V " + Quoted(t) + " stray -bogus -file=" + Quoted(t) +
                               "/*.none 2>&1 >/dev/null");
  std::vector<std::string> lines = Lines(w.out);
  // Warnings do not change the exit code: the tree is empty and nothing is found, so it stays 0.
  EXPECT_EQ(w.exit_code, 0) << w.out;
  ASSERT_EQ(lines.size(), 3u) << w.out;
  EXPECT_EQ(lines[0], "Warning: no switch takes the word \"stray\"; it was ignored.");
  EXPECT_EQ(lines[1], "Warning: unknown switch \"-bogus\"; it was ignored.");
  EXPECT_EQ(lines[2], "Warning: the mask \"" + t + "/*.none\" names no file.");
  // Every switch of the program is known, "-x-" included.
  RunResult quiet = Shell(dir, "$V " + Quoted(t) + " -heur -all- -json -null -logall -maxsize=1M 2>&1 >/dev/null");
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace varnox
