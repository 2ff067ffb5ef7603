// The IRC/batch line rules, one behaviour at a time.
#include "script/irc_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/irc_reader.h"

namespace varnox {
namespace {

// The script line as the scanner sees it.
Str255 Normalised(const std::string& raw) {
  IrcInput in(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  Str255 line;
  std::uint32_t bytes = 0;
  std::uint16_t score = 0;
  ReadIrcLine(in, line, bytes, score);
  return line;
}

// Runs the rules over each raw line in turn.
void Apply(IrcScanState& s, const std::vector<std::string>& raw_lines) {
  for (const std::string& raw : raw_lines) {
    s.line = Normalised(raw);
    ApplyIrcLineRules(s);
  }
}

IrcScanState Scan(const std::vector<std::string>& raw_lines, std::uint16_t marks = 0) {
  IrcScanState s;
  s.batch_marks = marks;
  Apply(s, raw_lines);
  return s;
}

TEST(AddKeyMaterial, AppendsFourCharactersFromPosition4AndAShiftedSum) {
  struct Case {
    std::string line;
    std::string key;
  } cases[] = {
      {"ABCDEFGHIJK", "DEFG1ADB"},  // shifts before characters 1, 6 and 11
      {"AB", "0083"},               // nothing from position 4 on
      {std::string(255, '~'), "~~~~FF2E"},  // the 32-bit sum is cut to 16 bits
  };
  for (const Case& c : cases) {
    IrcScanState s;
    s.key = "k";
    s.line = std::string_view(c.line);
    AddKeyMaterial(s);
    EXPECT_EQ(s.key.view(), "k" + c.key) << c.line;
  }
}

TEST(AddNameTag, AddsTheLettersOnceAndOnlyThreeOrMore) {
  IrcScanState s;
  s.line = "ABCDEFGHIJK";
  AddNameTag(s, "Wild-fire");
  EXPECT_EQ(s.suffix.view(), ".Wildfire");
  EXPECT_EQ(s.key.view(), "DEFG1ADB");
  AddNameTag(s, "WILDFIRE");  // already there, in any case
  AddNameTag(s, "A1b");       // two letters only
  EXPECT_EQ(s.suffix.view(), ".Wildfire");
  EXPECT_EQ(s.key.view(), "DEFG1ADB");

  s.suffix = ".Batch";
  AddNameTag(s, "Bat");  // held inside ".Batch"
  EXPECT_EQ(s.suffix.view(), ".Batch");
}

TEST(NameRules, EachPatternGivesItsName) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {
      {"/dcc send $nick script.ini", "Mirc"},
      {"/dcc send $1 $2", "Mirc"},
      {"/dcc send $nick c:\\x.vbs", "Mirc.VBS"},
      {"vbs dcc send $nick", ""},  // VBS must stand after position 10
      {"/dcc send $nick c:\\love.htm", "Mirc.HTML"},
      {"/dcc send $nick c:\\sexyphage.exe", "Mirc.Phage"},
      {"on :text:!dcc send*:#:/dcc send $nick", "Pirc.Generic"},
      {"on 1:filercvd:*.*:/dcc send $nick c:\\x", "Mirc.Dropper"},
      {"/dcc send $nick c:\\windows\\x.exe", "Mirc.WinDropper"},
      {"/dcc send $nick c:\\windows\\sethell.exe", "Mirc.Setshell"},  // after WinDropper
      {"/dcc send $nick c:\\mirc\\x.exe", "Mirc.MircDropper"},
      {"if ($me != $nick) /dcc send $nick c:\\mirc\\hot.exe", "Mirc.BC-Kipo"},
      {"on 1:join:#:if ($lucky != $1999) /dcc send", "Mirc.Lucky"},
      {"s CreateObject(\"Scripting.FileSystemObject\")", ""},  // no "=" before it
      {"set f =CreateObject(\"Scripting.FileSystemObject\")", "VBS.Hybrid.Generic"},
      {"=CreateObject(\"Scripting.FileSystemObject\")", ""},  // at position 1
      {"for x attrib %%i\\script.ini", "Mirc.Pif"},
      {"attrib %%i\\script.ini", ""},
      {"/dcc send $nick hotxxx.jpg", "Mirc.BC-Kipo"},
      {"//run $mircdir $+ temp2.exe", "Mirc.Mimic"},
      {"/dcc send $nick c:\\linux\\etc\\passwd", "Mirc.Passwd"},
      {"/dcc send $nick c:\\unix\\etc\\passwd", "Mirc.Passwd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan({c.line}).name.view(), c.name) << c.line;
}

TEST(NameRules, TheLastNameWinsAndPasswdOnlyFillsAnEmptyName) {
  const std::string dropper = "on 1:filercvd:*.*:/dcc send $nick c:\\x";
  const std::string lucky = "on 1:join:#:if ($lucky != $1999) /dcc send";
  const std::string passwd = "/dcc send $nick c:\\linux\\etc\\passwd";
  EXPECT_EQ(Scan({dropper, lucky}).name.view(), "Mirc.Lucky");
  EXPECT_EQ(Scan({lucky, dropper}).name.view(), "Mirc.Dropper");
  EXPECT_EQ(Scan({lucky, passwd}).name.view(), "Mirc.Lucky");
  EXPECT_EQ(Scan({passwd, lucky}).name.view(), "Mirc.Lucky");
}

TEST(NameRules, UnableSetsTheSuffixNotTheName) {
  IrcScanState s = Scan({"on 1:text:*8690*:#:/protect $nick"});
  EXPECT_EQ(s.name.view(), "");
  EXPECT_EQ(s.suffix.view(), ".Unable");
}

TEST(ScriptRules, DccSendOfADropperExtensionNamesAGenericDropper) {
  struct Case {
    const char* line;
    const char* preset_name;
    std::uint16_t marks;
    const char* name;
  } cases[] = {
      {"/dcc send $nick c:\\x\\y.exe", "", 0, "Mirc.Generic.EXE-Dropper"},
      {"/dcc send $nick y.scr", "", 0, "Mirc.Generic.SCR-Dropper"},
      {"/dcc send $nick c:\\x\\y.txt", "", 0, ""},
      {"/dcc send $nick c:\\x\\y.exe", "Mirc.Lucky", 0, "Mirc.Lucky"},
      {"/dcc send $nick c:\\x\\y.exe", "", 8, ""},  // a batch file: no script rules
  };
  for (const Case& c : cases) {
    IrcScanState s;
    s.name = c.preset_name;
    s.batch_marks = c.marks;
    Apply(s, {c.line});
    EXPECT_EQ(s.name.view(), c.name) << c.line << " marks " << c.marks;
  }
  // The extension goes in front of the key material; the key rule adds more.
  EXPECT_EQ(Scan({"/dcc send $nick c:\\x\\y.exe"}).key.view(), "EXECSENBC8DCSENBC8D");
}

TEST(ScriptRules, SelfCopyOfABatchAfterTheStartGivesBatch) {
  EXPECT_EQ(Scan({"@copy /y %0 c:\\x.bat"}).suffix.view(), ".Batch");
  EXPECT_EQ(Scan({"x copy %0 c:\\x.bat"}).suffix.view(), ".Batch");
  EXPECT_EQ(Scan({"copy /y %0 c:\\x.bat"}).suffix.view(), "");  // at position 1
  EXPECT_EQ(Scan({"@copy /y %0 c:\\x.bat"}, 8).suffix.view(), "");
}

TEST(ScriptRules, TriggerWordsAndGreetingsAddTagsOnce) {
  struct Case {
    std::vector<std::string> lines;
    const char* suffix;
  } cases[] = {
      {{"on 1:text:*gibop*:#:/msg $nick x"}, ".Gibop"},
      {{"on 1:text:*gibop*:#:/msg $nick x", "on 1:text:*gibop*:#:/quit"}, ".Gibop"},
      {{"on 1:text:*hello*:#:/msg $nick x"}, ""},  // not a trigger word
      {{"on 1:text:*wild-fire*:#:/a", "on 1:text:*wild-fire*:#:/b"}, ".Wildfire"},
      {{"on 1:text:*too*lame*:#:/a"}, ".Toolame"},
      {{"on 1:text:*sim*:#:/a"}, ""},  // three characters are too few
      {{"on 1:text:*lord*:#:/a", "on 1:text:*sheep*:#:/a"}, ".Lord.Sheep"},
      {{"/msg #zork hi $ip on $server $+ x"}, ".Zork"},
      {{"//msg frob hi $server in port"}, ".Frob"},
      {{"hi //msg frob $server in port"}, ""},  // the first HI stands before //MSG
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.lines).suffix.view(), c.suffix) << c.lines[0];
  EXPECT_EQ(Scan({"on 1:text:*gibop*:#:/msg $nick x"}, 8).suffix.view(), "");
}

TEST(SuffixRules, EachSetsTheSuffixReplacingTheLast) {
  EXPECT_EQ(Scan({"/dcc send $nick $mircdirinca.exe"}).suffix.view(), ".Inca");
  EXPECT_EQ(Scan({"on 1:text:@!focus:#:x", "|msg #eggs ** message from $nick $ **"}).suffix.view(),
            ".Eggs");
  EXPECT_EQ(Scan({"send $nick script.ini"}).suffix.view(), "");  // needs TIMER160ENABLE too
  EXPECT_EQ(Scan({"send $nick script.ini | timer1 60 enable"}).suffix.view(), ".Sleeper");
}

TEST(WormTable, EveryMatchingRowTagsOnce) {
  EXPECT_EQ(Scan({"join #sverige /dcc send $nick x"}).suffix.view(), ".Sverige");
  EXPECT_EQ(Scan({"echo remind me to smile!"}).suffix.view(), ".Remini");
  // Two rows with the same tag, and the same row on two lines.
  EXPECT_EQ(Scan({"#planetlammer #whacked hi!!! $ip on $s"}).suffix.view(), ".Whacked");
  EXPECT_EQ(Scan({"#repro", "#repro"}).suffix.view(), ".Repro");
  EXPECT_EQ(Scan({"millenium bug fix kosovo join #kosovo"}).suffix.view(), ".Milbug.Kosovo");
}

TEST(BatchRules, DeltreeAfterABatchHeader) {
  IrcScanState s = Scan({"deltree /y c:\\windows"}, kBatchMarkHeader);
  EXPECT_EQ(s.batch_marks, 12);
  EXPECT_EQ(s.batch_score, 1);
  // key rule (WINDOWS), DELTREE with its score, then DEL
  EXPECT_EQ(s.key.view(), "TREE7B41TREE7B41dt01dTREE7B41");
}

TEST(BatchRules, FormatWritesTheMarksFromBeforeIt) {
  IrcScanState s = Scan({"format c:\\ /q"}, kBatchMarkHeader);
  EXPECT_EQ(s.key.view(), "08MATC0747");
  EXPECT_EQ(s.batch_marks, 12);
  EXPECT_EQ(s.batch_score, 1);
}

TEST(BatchRules, MarksAreASet) {
  IrcScanState s = Scan({"del a", "del b", "mkdir x", "ctty con", "find x", "xcopy a b"},
                        kBatchMarkHeader);
  EXPECT_EQ(s.batch_marks, 15);
  EXPECT_EQ(s.batch_score, 3);
}

TEST(BatchRules, FindWithAQuotedTextScoresAndTagsFromTheFirstLine) {
  IrcScanState s = Scan({"find \"zebra\" %0 > nul"}, kBatchMarkHeader);
  EXPECT_EQ(s.batch_score, 3);
  EXPECT_EQ(s.batch_marks, 9);
  EXPECT_EQ(s.key.view(), "D\"ZE6CADfRA\"%1BED");
  EXPECT_EQ(s.batch_tag.view(), ".Zebra");

  // A two-letter text scores but names nothing; the first longer text names.
  s = Scan({"find \"ab\" %0", "find \"zebra\" %0", "find \"okapi\" %0"}, kBatchMarkHeader);
  EXPECT_EQ(s.batch_score, 9);
  EXPECT_EQ(s.batch_tag.view(), ".Zebra");

  // Ten characters are too many for the third point and the tag.
  s = Scan({"find \"abcdefghij\" %0"}, kBatchMarkHeader);
  EXPECT_EQ(s.batch_score, 2);
  EXPECT_EQ(s.batch_tag.view(), "");

  // Without a batch header the quoted text counts nothing.
  s = Scan({"find \"zebra\" %0"});
  EXPECT_EQ(s.batch_score, 1);
  EXPECT_EQ(s.batch_marks, 1);
  EXPECT_EQ(s.batch_tag.view(), "");
}

TEST(BatchRules, RulesAfterFindSeeTheShortenedLine) {
  const std::string loop = "for %%a in (*.bat) do find \"abcdefghij\" %%a";
  // FIND scores twice and cuts "FOR%%" and "(*BAT" away.
  EXPECT_EQ(Scan({loop}, kBatchMarkHeader).batch_score, 2);
  // Without a header the line stays whole: FIND, FOR%% and (*BAT score once each.
  EXPECT_EQ(Scan({loop}).batch_score, 3);
  // What stands after the quoted text is still found in the shortened line:
  // FIND three times, then FOR%% and XCOPY.
  IrcScanState s = Scan({"find \"ab\" %0 for %%a xcopy"}, kBatchMarkHeader);
  EXPECT_EQ(s.batch_score, 5);
  EXPECT_EQ(s.key.view(), "D\"AB9AD5f%0FO57D5%0FO57D5%0FO57D5");
}

TEST(BatchRules, BatchScoreWrapsAt16Bits) {
  IrcScanState s;
  s.batch_score = 65535;
  s.line = "DEBUG";
  ApplyIrcLineRules(s);
  EXPECT_EQ(s.batch_score, 0);
}

}  // namespace
}  // namespace varnox
