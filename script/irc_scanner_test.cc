// The IRC/batch scanner on whole files.
#include "script/irc_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bytes/byte_file.h"
#include "sigfiles/sig_test_support.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

// A lookup that records what it was last asked and answers a fixed name.
class LookupProbe : public SignatureLookup {
 public:
  // With the default empty answer the probe names nothing, so IrcVerdict falls through to its own
  // generic names or returns empty.
  explicit LookupProbe(std::string answer = "") : answer_(std::move(answer)) {}
  Str255 Name(std::string_view ext, std::string_view text, std::uint64_t sz, std::uint16_t sc,
              bool heur) override {
    // IrcVerdict asks the lookup only when the rules left both name and suffix empty, so the call
    // count shows which path the verdict took.
    ++calls;
    extension = ext;
    key = text;
    size = sz;
    score = sc;
    heuristics = heur;
    return Str255(answer_);
  }

  int calls = 0;
  std::string extension, key;
  std::uint64_t size = 0;
  std::uint16_t score = 0;
  bool heuristics = false;

 private:
  std::string answer_;
};

// A memory input with plain_searches left false, so the scan may skim first, rewind and search
// again, as a file scan does.
IrcScanState ScanText(const std::string& text) {
  IrcInput in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return ScanIrcInput(in);
}

// Each line ends in CR LF, so the text is count * (line.size() + 2) bytes.
std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

const std::string kFiller = "; a comment that is no marker";
// Named by a name rule once the line scan reaches it.
const std::string kDropperLine = "n0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe";

class IrcScanFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }
  // The scanner's verdict on the file, as the pipeline opens it, with a
  // lookup that names nothing.
  Str255 Scan(const std::string& path) {
    // Opened the way the pipeline opens it, so ScanIrcFile reads from the file's first byte.
    ByteFile file;
    EXPECT_TRUE(OpenForRead(&file, path)) << path;
    LookupProbe none;
    return ScanIrcFile(file, none);
  }
  testing::TempDir dir_;
};

TEST_F(IrcScanFile, ScriptSectionWithADccDropperIsNamedWithItsBytes) {
  std::string body = "[script]\r\n" + kDropperLine + "\r\n";
  EXPECT_EQ(Scan(Write("a.ini", body)).view(),
            "Mirc.MircDropper." + std::to_string(body.size()));
  // Bytes count from the header line on.
  std::string lead = Lines(3, kFiller);
  // The three filler lines before the header add nothing: the header search resets the byte count
  // on each line, so the count starts at the header line.
  EXPECT_EQ(Scan(Write("b.ini", lead + body)).view(),
            "Mirc.MircDropper." + std::to_string(body.size()));
}

TEST_F(IrcScanFile, LinesAcrossManyBlocksAreScanned) {
  // More than ten input blocks, so lines cross block boundaries; the header is the first line, so
  // the number in the verdict is the whole text size.
  std::string text = "[script]\n" + Lines(8000, "n1=echo -a nothing to see here") + kDropperLine;
  ASSERT_GT(text.size(), 10 * IrcInput::kBlockSize);
  EXPECT_EQ(Scan(Write("big.ini", text)).view(),
            "Mirc.MircDropper." + std::to_string(text.size()));
}

TEST_F(IrcScanFile, RuleVerdictForms) {
  struct Case {
    std::string body;
    std::string verdict;  // the byte count follows
  } cases[] = {
      {"n0=on 1:text:*8690*:#:/protect $nick", "Mirc.Generic.Unable."},
      {"n0=on 1:join:#:/join #sverige /dcc send $nick x", "Mirc.Generic.Sverige."},
      // a batch score above 9 without a batch header gives ".Bat", once
      {kDropperLine + "\n" + Lines(10, "n1=debug < x"), "Mirc.MircDropper.Bat."},
      {kDropperLine + "\n" + Lines(9, "n1=debug < x"), "Mirc.MircDropper."},
      {kDropperLine + "\n@copy %0 c:\\x.bat\n" + Lines(10, "n1=debug < x"),
       "Mirc.MircDropper.Batch."},
  };
  // Each case gets its own file name, so no case reads a file written by another.
  int n = 0;
  for (const Case& c : cases) {
    std::string text = "[script]\n" + c.body + "\n";
    EXPECT_EQ(Scan(Write("v" + std::to_string(n++) + ".ini", text)).view(),
              c.verdict + std::to_string(text.size()));
  }
  // Under a batch header the ".Bat" ending is not given.
  IrcScanState s = ScanText("@echo off\n" + kDropperLine + "\n" + Lines(10, "debug < x"));
  LookupProbe probe;
  EXPECT_EQ(IrcVerdict(s, probe).view(), "Mirc.MircDropper." + std::to_string(s.bytes));
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(IrcScanFile, FilesThatCannotBeReadGiveNothing) {
  IrcScanState end;
  EXPECT_FALSE(ScanIrcPath(dir_ / "missing.ini", end));
  EXPECT_EQ(IrcSearchText(dir_ / "missing.ini").view(), "");
  // For a directory the open succeeds but the first read fails; an empty file has no header and
  // leaves the key empty.
  EXPECT_EQ(IrcSearchText(dir_.path()).view(), "");  // a directory: the first read fails
  EXPECT_EQ(IrcSearchText(Write("empty.bat", "")).view(), "");
}

TEST_F(IrcScanFile, SearchTextIsTheKeyHandedToTheLookup) {
  std::string text = "@echo off\r\ndeltree /y c:\\windows\r\n";
  std::string path = Write("t.bat", text);
  // "@echo off" is on the first line and becomes the header, so bytes, the size handed to the
  // lookup, covers the whole text.
  IrcScanState s = ScanText(text);
  EXPECT_EQ(s.batch_marks, 12);
  EXPECT_EQ(s.batch_score, 1);
  LookupProbe probe("Batch.Trash.A");
  EXPECT_EQ(IrcVerdict(s, probe).view(), "Batch.Trash.A");
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.extension, "irc");
  // The key exactly as the rules build it from these two lines; IrcSearchText must return the same
  // text.
  EXPECT_EQ(probe.key, "TREE7B41TREE7B41dt01dTREE7B41");
  EXPECT_EQ(probe.size, text.size());
  EXPECT_EQ(probe.score, 1);
  EXPECT_TRUE(probe.heuristics);
  EXPECT_EQ(IrcSearchText(path).view(), probe.key);
}

TEST(IrcHeaderSearch, DecidesWhetherTheLinesAreScanned) {
  auto at_line = [](int line, const std::string& marker) { return Lines(line - 1, kFiller) + marker + "\n"; };
  struct Case {
    const char* what;
    std::string lead;
    bool scanned;
  } cases[] = {
      {"no header", "", false},
      {"section header", "[script]\n", true},
      {"section header with NUL and blanks", std::string("[ scr\0ipt ]\n", 12), true},
      {"event marker on line 9", at_line(9, "n5=on 1:text:*:#:/x"), true},
      {"event marker on line 10", at_line(10, "n5=on 1:text:*:#:/x"), false},
      {"start marker", "n0=on 1:start:{\n", true},
      {"levels section", at_line(9, "[levels]"), true},
      {"ctcp section", "[ctcp_owned]\n", true},
      {"batch self-copy", "copy /y %0 c:\\x.bat\n", true},
      {"download copy on line 14", at_line(14, "copy c:\\mirc\\download\\x.ini"), true},
      {"download copy on line 15", at_line(15, "copy c:\\mirc\\download\\x.ini"), false},
      {"batch header on line 9", at_line(9, "@echo off"), true},
      {"batch header on line 10", at_line(10, "@echo off"), false},
      {"ctty nul", "ctty nul\n", true},
      {"header after 15 counted lines", at_line(16, "[script]"), true},
      {"header after 16 counted lines", at_line(17, "[script]"), false},
      {"blank lines reset the count", Lines(15, kFiller) + "\n \t\n" + at_line(16, "[script]"), true},
      {"sections reset the count", Lines(15, kFiller) + "[aliases]\n" + at_line(16, "[script]"), true},
      {"empty numbered lines do not count", Lines(15, kFiller) + Lines(6, "n3=") + "[script]\n", true},
      {"line of 3000 bytes", std::string(2999, 'x') + "\n[script]\n", true},
      {"line of 3001 bytes", std::string(3000, 'x') + "\n[script]\n", false},
      {"header line longer than 3000 bytes", "[script]" + std::string(5000, ' ') + "\n", true},
  };
  for (const Case& c : cases) {
    // The dropper line is named only if the line scan ran, so the name shows whether the header
    // search succeeded.
    IrcScanState s = ScanText(c.lead + kDropperLine + "\n");
    EXPECT_EQ(s.name.view(), c.scanned ? "Mirc.MircDropper" : "") << c.what;
  }
}

TEST(IrcHeaderSearch, AMarkerLineIsReplacedAndNotTestedButALaterOneIs) {
  // A lone dropper line holds the ON1TEXT marker and is replaced by the header text, so no rule
  // sees it; a second copy is scanned, and the byte count covers both lines, each with its LF.
  IrcScanState once = ScanText(kDropperLine + "\n");
  EXPECT_EQ(once.name.view(), "");
  EXPECT_EQ(once.key.view(), "");
  IrcScanState twice = ScanText(kDropperLine + "\n" + kDropperLine + "\n");
  EXPECT_EQ(twice.name.view(), "Mirc.MircDropper");
  EXPECT_EQ(twice.bytes, 2 * (kDropperLine.size() + 1));
}

TEST(IrcHeaderSearch, BatchHeaderSkipsTheScriptRules) {
  // After a batch header the script rules that give the generic dropper name and the ".Batch"
  // suffix stay silent.
  IrcScanState s = ScanText("@echo off\n/dcc send $nick x.exe\n@copy %0 c:\\x.bat\n");
  EXPECT_EQ(s.batch_marks & kBatchMarkHeader, kBatchMarkHeader);
  EXPECT_EQ(s.name.view(), "");   // no generic dropper name
  EXPECT_EQ(s.suffix.view(), "");  // no ".Batch"
  EXPECT_FALSE(s.key.empty());     // the key rule still runs
}

TEST(IrcHeaderSearch, WithoutAHeaderTheEmptyKeyIsLookedUp) {
  // Twenty fillers pass the 15 counted lines, so the search stops with no header; bytes, reset on
  // each line, holds only the last filler and its CR LF.
  std::string text = Lines(20, kFiller);
  IrcScanState s = ScanText(text);
  LookupProbe probe;
  EXPECT_EQ(IrcVerdict(s, probe).view(), "");
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.key, "");
  EXPECT_EQ(probe.size, kFiller.size() + 2);  // the last line read
}

TEST(IrcBatchScore, DecaysWhenTheBytesReachAMultipleOf166) {
  // Each "debug" line adds one to the batch score; "@echo off" itself adds nothing.
  std::string head = "@echo off\n" + Lines(11, "debug") ;  // 10 + 11 * 7 = 87 bytes, score 11
  ASSERT_EQ(head.size(), 87u);
  EXPECT_EQ(ScanText(head).batch_score, 11);
  EXPECT_EQ(ScanText(head + std::string(78, 'x') + "\n").batch_score, 10);  // 166
  EXPECT_EQ(ScanText(head + std::string(77, 'x') + "\n").batch_score, 11);  // 165
  // Once at 10 the score stays, also at 332.
  EXPECT_EQ(ScanText(head + std::string(78, 'x') + "\n" + std::string(165, 'x') + "\n").batch_score, 10);
}

TEST(IrcBatchGeneric, NamesAFullBatchTrasherThatNoSignatureNames) {
  // These lines leave all four batch mark groups set (15) and a score of 14, above the threshold
  // of 12, so the generic name applies only when the lookup names nothing.
  std::string text = "@echo off\r\n"
                     "deltree /y c:\\temp\\junk\r\n"
                     "copy %0 c:\\junk.bat\r\n" +
                     Lines(4, "find \"zebra\" %0");
  IrcScanState s = ScanText(text);
  ASSERT_EQ(s.batch_marks, 15);
  ASSERT_EQ(s.batch_score, 14);
  LookupProbe none, known("Batch.Known");
  EXPECT_EQ(IrcVerdict(s, none).view(), "Batch.Generic.Zebra." + std::to_string(text.size()) + "-R14");
  EXPECT_EQ(IrcVerdict(s, known).view(), "Batch.Known");

  // Hand-made end states: 1500 is printed through FormatNum16 as "1.500", a score of 12 is not
  // above the threshold, and marks of 14 lack one group, so those two give an empty verdict.
  struct Case {
    std::uint16_t marks, score;
    std::string tag, verdict;
  } cases[] = {
      {15, 13, "", "Batch.Generic.99-R13"},
      {15, 1500, ".Ab", "Batch.Generic.Ab.99-R1.500"},
      {15, 12, ".Zebra", ""},
      {14, 200, ".Zebra", ""},
  };
  for (const Case& c : cases) {
    // A fresh state has an empty name and suffix, so IrcVerdict takes the lookup path.
    IrcScanState e;
    e.batch_marks = c.marks;
    e.batch_score = c.score;
    e.batch_tag = std::string_view(c.tag);
    e.bytes = 99;
    LookupProbe probe;
    EXPECT_EQ(IrcVerdict(e, probe).view(), c.verdict) << c.marks << " " << c.score;
  }
}

TEST(IrcRobustness, HugeLinesAndEmptyInputEnd) {
  // After the header the byte count runs on over the 2 MiB line, adding the 9 bytes of
  // "[script]\n"; a huge first line instead breaks the 3000-byte limit and ends the search, with
  // bytes holding that line alone.
  std::string huge(2u << 20, 'a');
  IrcScanState s = ScanText("[script]\n" + huge);
  EXPECT_EQ(s.bytes, huge.size() + 9);
  s = ScanText(huge + "\n[script]\n" + kDropperLine);
  EXPECT_EQ(s.name.view(), "");
  EXPECT_EQ(s.bytes, huge.size() + 1);
  s = ScanText("");
  EXPECT_EQ(s.bytes, 0u);
  EXPECT_TRUE(s.key.empty());
  // NUL bytes hold no line end, so they form one line longer than the limit and the search ends
  // there.
  s = ScanText(std::string(100000, '\0'));
  EXPECT_EQ(s.bytes, 100000u);
}

TEST(IrcRobustness, LongResultsAreCutAt255) {
  // Every line adds key material; the key and the verdict stay bounded.
  std::string text = "[script]\n" + Lines(200, "n1=/sockwrite -n x $mircdir");
  for (char c = 'a'; c <= 'z'; ++c) text += std::string("n2=/msg #") + c + c + c + "hi $ip on $server $\n";
  IrcScanState s = ScanText(text);
  EXPECT_EQ(s.key.size(), 255u);
  EXPECT_EQ(s.suffix.size(), 26u * 4);
  // A 200-byte name plus the 104-byte suffix and the byte count would pass 255, so the joined
  // verdict is cut to that bound.
  s.name = std::string_view(std::string(200, 'N'));
  LookupProbe probe;
  EXPECT_EQ(IrcVerdict(s, probe).size(), 255u);
}

// A key the rules leave unnamed is named by the signature file the set read,
// and a set without the file makes the lookup fatal.
class IrcLookupTest : public testing_support::SigDirTest {
 protected:
  // SetNames asks the loaded set and records whether the lookup was fatal, which Scan passes back.
  Str255 Scan(const std::string& path, SigFatal* fatal) {
    ByteFile file;
    EXPECT_TRUE(OpenForRead(&file, path)) << path;
    testing_support::SetNames names(set_);
    Str255 verdict = ScanIrcFile(file, names);
    *fatal = names.fatal;
    return verdict;
  }
};

TEST_F(IrcLookupTest, KeyNamedByTheSignatureFile) {
  std::string path = Write("t.bat", "@echo off\r\ndeltree /y c:\\windows\r\n");
  SigFatal fatal = SigFatal::kNone;
  // Before varnox.irc exists, the loaded set names nothing and the lookup reports kNotFound.
  Load();
  EXPECT_EQ(Scan(path, &fatal).view(), "");
  EXPECT_EQ(fatal, SigFatal::kNotFound);
  // The signature file is keyed by the very text IrcSearchText builds, so after reloading, the
  // same scan is named by it.
  Write("varnox.irc", testing_support::SigFile({{IrcSearchText(path).str(), "Batch.Trash.A"}}));
  Load();
  EXPECT_EQ(Scan(path, &fatal).view(), "Batch.Trash.A");
  EXPECT_EQ(fatal, SigFatal::kNone);
}

}  // namespace
}  // namespace varnox
