// varnox-sig import on crafted samples and a crafted clean corpus, and the
// label-to-name mapping it uses.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/archives.h"
#include "testing/test_support.h"
#include "sigfiles/sig_test_support.h"
#include "tools/sigtool/commands.h"
#include "tools/sigtool/folds.h"
#include "tools/sigtool/sample_names.h"
#include "tools/sigtool/sha256.h"
#include "tools/sigtool/sig_source.h"

namespace varnox::sigtool {
namespace {

using testing_support::ReadAll;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padding block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(NameFromLabel, CollectionLabelsBecomeNames) {
  struct Case {
    const char* label;
    const char* name;
  } cases[] = {
      {"Email-Worm.VBS.LoveLetter.bb", "VBS.LoveLetter.BB"},
      {"Email-Worm.BAT.BWG.b.txt", "BAT.BWG.B"},
      {"Trojan.BAT.Nodesktop", "BAT.Nodesktop"},  // no variant: nothing upper-cased
      {"Trojan.BAT.Ratty.AntiAVP.a", "BAT.Ratty.AntiAVP.A"},
      {"Constructor.BAT.Restart.20", "BAT.Restart.20"},
      {"Virus.BAT.Bv.Vx.558", "BAT.Bv.Vx.558"},
      {"Trojan-Downloader.JS.Agent.Gen", "JS.Agent.Gen"},  // not all lower case
      {"desktop.ini", ""},
      {"Readme.txt", ""},
      {"HackTool.BAT.txt", ""},          // no family once ".txt" goes
      {"Readme.Mbop!.a.txt", ""},        // "Mbop!" is no platform
      {"Mbop!.b.Source.txt", ""},        // nor a category
      {"desktop.BAT.Thing", ""},         // a category begins with a capital
      {"Worm.VBS..a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFromLabel(c.label), c.name) << c.label;
}

TEST(NameFromLabel, CommonNameOfMergedKeys) {
  EXPECT_EQ(CommonName({"VBS.Twin.A", "VBS.Twin.A"}), "VBS.Twin.A");
  EXPECT_EQ(CommonName({"VBS.Twin.A", "VBS.Twin.B"}), "VBS.Twin");
  EXPECT_EQ(CommonName({"VBS.Twin", "VBS.Twin.B"}), "VBS.Twin");
  EXPECT_EQ(CommonName({"VBS.Twin.A", "VBS.Other.A"}), "");
  EXPECT_EQ(CommonName({"VBS.Twin.A", "JS.Twin.A"}), "");
}

// Harmless scripts that only name the calls the VBS/HTML/JS scanner keys
// on, one per line, and batch lines the batch rules key on.
std::string KeywordScript(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kWormA = KeywordScript({
    "Set a = CreateObject(\"Scripting.FileSystemObject\")",
    "Set b = a.GetSpecialFolder(0)",
    "a.CopyFile \"one.txt\", \"two.txt\"",
    "Set c = WScript.CreateObject(\"WScript.Shell\")",
    "c.RegWrite \"HKCU\\Software\\Demo\", 1",
});
const std::string kWormTwin = KeywordScript({
    "Set d = CreateObject(\"Scripting.FileSystemObject\")",
    "d.DeleteFile \"three.txt\"",
    "Set e = d.GetFolder(\"four\")",
    "x = e.ScriptFullName",
});
const std::string kWormShared = KeywordScript({
    "Set f = CreateObject(\"Scripting.FileSystemObject\")",
    "If f.FileExists(\"five.txt\") Then f.DeleteFile \"five.txt\"",
    "y = f.GetExtensionName(\"six.txt\")",
    "Set g = WScript.CreateObject(\"WScript.Shell\")",
});
// Also in the clean corpus.
const std::string kWormClean = KeywordScript({
    "Set h = CreateObject(\"Scripting.FileSystemObject\")",
    "Set t = h.OpenTextFile(\"seven.txt\")",
    "h.CopyFile \"seven.txt\", \"eight.txt\"",
    "z = h.GetParentFolderName(\"nine\")",
});
// A clean file that begins like it (the same long keyword trail) gives a
// partial match on it.
const std::string kWormLong = KeywordScript({
    "Set i = CreateObject(\"Scripting.FileSystemObject\")",
    "Set j = i.OpenTextFile(\"ten.txt\")",
    "i.CopyFile \"ten.txt\", \"eleven.txt\"",
    "Set k = i.GetFolder(\"twelve\")",
    "Set l = WScript.CreateObject(\"WScript.Shell\")",
    "l.RegWrite \"HKCU\\Software\\Demo2\", 1",
    "m = i.GetSpecialFolder(1)",
});
const std::string kCleanLikeLong = kWormLong + KeywordScript({"If Day(Now()) = 1 Then", "n = i.ScriptFullName"});
// Only markers, no keyword: its key is the tag trail, "b//" + one hash.
const std::string kPage = "<html>\r\n<body>\r\nA page of text that names no call at all.\r\n</body>\r\n</html>\r\n";
const std::string kBatch =
    "@echo off\r\nctty nul\r\ndeltree /y c:\\demo\\nothing\r\nattrib +r c:\\demo\\notes.txt\r\n"
    "copy %0 c:\\demo\\again.bat\r\nif exist %0 call c:\\demo\\again.bat\r\n";

class SigImportTest : public testing_support::SigDirTest {
 protected:
  struct SampleFile {
    std::string path;
    std::string bytes;
    std::string extension;
  };

  void WriteCollection(const std::vector<SampleFile>& files, const std::string& bad_sum_path = "") {
    std::string manifest = "path\tsha256\tsize\textension\n";
    for (const SampleFile& f : files) {
      Write("collection/" + f.path, f.bytes);
      std::string sum = f.path == bad_sum_path ? std::string(64, '0') : Sha256Hex(f.bytes);
      manifest += f.path + "\t" + sum + "\t" + std::to_string(f.bytes.size()) + "\t" +
                  f.extension + "\n";
    }
    Write("manifest.tsv", manifest);
  }
  int Import(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"import", Path("collection"), Path("manifest.tsv"),
                                     "--clean=" + Path("clean"), "--wsm=" + Path("wsm.txt"),
                                     "--irc=" + Path("irc.txt"), "--sources=" + Path("sources.tsv"),
                                     "--trj=" + Path("trj.txt")};
    args.insert(args.end(), extra.begin(), extra.end());
    out_.str("");
    err_.str("");
    return RunSigTool(args, out_, err_);
  }
  // key -> name of a written source.
  std::map<std::string, std::string> Records(const std::string& file) {
    SigSource source;
    std::string error;
    EXPECT_TRUE(ParseSigSource(ReadAll(Path(file)), &source, &error)) << error;
    std::map<std::string, std::string> records;
    for (const SourceRecord& r : source.records) records[r.key] = r.name;
    return records;
  }
  std::vector<std::string> Names(const std::string& file) {
    std::vector<std::string> names;
    for (const auto& [key, name] : Records(file)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string KeyOf(const std::string& type, const std::string& bytes) {
    std::string path = Write("probe", bytes);
    out_.str("");
    EXPECT_EQ(RunSigTool({"key", type, path}, out_, err_), 0);
    std::string key = out_.str();
    if (!key.empty()) key.pop_back();
    return key;
  }

  // The three signature files of a run, built from the written sources.
  void BuildSignatures(varnox::testing::TempDir& run) {
    for (const char* type : {"wsm", "irc"})
      ASSERT_EQ(RunSigTool({"build", Path(std::string(type) + ".txt"),
                            run / ("virscan." + std::string(type))},
                           out_, err_),
                0)
          << err_.str();
    run.Write("virscan.trj", "t\n" + std::string(kSigVersion) + "\n");
  }
  varnox::testing::RunResult Scan(varnox::testing::TempDir& run,
                                  const std::vector<std::string>& args) {
    varnox::testing::RunOptions options;
    options.cwd = run.path();
    options.unset = {"varnox", "NO_COLOR"};
    return varnox::testing::Run(args, options);
  }
  // The finding for a file: what follows its name on a report line (the
  // progress display writes the bare name and a CR first).
  static std::string FindingOf(const varnox::testing::RunResult& result, const std::string& file) {
    std::string segment;
    for (char c : result.out + "\n") {
      if (c != '\r' && c != '\n') {
        segment += c;
        continue;
      }
      std::size_t at = segment.find(file);
      if (at != std::string::npos &&
          segment.find_first_not_of(' ', at + file.size()) != std::string::npos)
        return segment;
      segment.clear();
    }
    return std::string();
  }

  void SetUp() override {
    SigDirTest::SetUp();
    const std::string head = "Test signatures\n" + std::string(kSigVersion) + "\n";
    Write("wsm.txt", head + "TestSignatur//Internal DB Version 3.01 # \tInternal DB Version 3.01 # \n" +
                         "1011480C//15742FB6\tDemo.VBS.Notes\n");
    Write("irc.txt", head + "TestSignatur//Internal DB Version 3.01 # \tInternal DB Version 3.01 # \n");
    Write("trj.txt", head);
    Write("clean/docs/plain.htm", "<html><body>Nothing but a page of documentation text.</body></html>\n");
  }

  std::ostringstream out_, err_;
};

TEST_F(SigImportTest, RefusalsMergesAndNames) {
  Write("clean/docs/copy.vbs", kWormClean);
  Write("clean/lib/like.vbs", kCleanLikeLong);
  WriteCollection({
      {"Vbs/Email-Worm.VBS.Crafted.bb", kWormA, ".vbs"},
      {"Vbs/Worm.VBS.Twin.a", kWormTwin, ".vbs"},
      {"Vbs/Email-Worm.VBS.Twin.b.txt", kWormTwin, ".vbs"},
      {"Vbs/Worm.VBS.Alpha.a", kWormShared, ".vbs"},
      {"Vbs/Worm.VBS.Beta.a", kWormShared, ".vbs"},
      {"Vbs/Worm.VBS.Cleanly.a", kWormClean, ".vbs"},
      {"Vbs/Worm.VBS.Longer.a", kWormLong, ".vbs"},
      {"HTML/Trojan.HTML.Page.a", kPage, ".htm"},
      {"Bat/Trojan.BAT.Crafted.c.txt", kBatch, ".bat"},
      {"Vbs/Readme.txt", kWormA + "more words\r\n", ".vbs"},
      {"Vbs/Worm.VBS.Tampered.a", kWormA + "'\r\n", ".vbs"},
  }, "Vbs/Worm.VBS.Tampered.a");
  ASSERT_EQ(Import(), 0) << err_.str();
  std::string report = out_.str();

  std::map<std::string, std::string> wsm = Records("wsm.txt");
  // Kept: the self-test and the demo record.
  EXPECT_EQ(wsm["1011480C//15742FB6"], "Demo.VBS.Notes");
  EXPECT_EQ(wsm["TestSignatur//Internal DB Version 3.01 # "], "Internal DB Version 3.01 # ");
  // Named from the label; identical keys of one family merged to the family.
  EXPECT_EQ(wsm[KeyOf("wsm", kWormA)], "VBS.Crafted.BB");
  EXPECT_EQ(wsm[KeyOf("wsm", kWormTwin)], "VBS.Twin");
  EXPECT_EQ(Names("wsm.txt"), (std::vector<std::string>{"Demo.VBS.Notes", "Internal DB Version 3.01 # ",
                                                         "VBS.Crafted.BB", "VBS.Twin"}));
  // Different families, a clean twin, a clean file it partially matches, a
  // key too generic: none of them became a record.
  EXPECT_NE(report.find("wsm: samples of different families give the same key: 1"), std::string::npos) << report;
  EXPECT_NE(report.find("wsm: a clean file gives the same key: 1"), std::string::npos) << report;
  EXPECT_NE(report.find("wsm: its partial match names a clean file: 1"), std::string::npos) << report;
  EXPECT_NE(report.find("wsm: generic: "), std::string::npos) << report;
  EXPECT_EQ(KeyOf("wsm", kPage).substr(0, 3), "b//");
  EXPECT_EQ(wsm.count(KeyOf("wsm", kPage)), 0u);
  // The batch sample is keyed by the batch scanner, which runs first.
  std::map<std::string, std::string> irc = Records("irc.txt");
  std::string batch_key = KeyOf("irc", kBatch);
  ASSERT_GE(batch_key.size(), 24u);
  EXPECT_EQ(irc[batch_key], "BAT.Crafted.C");
  EXPECT_EQ(irc.size(), 2u);
  // A sample whose sha256 differs is not used.
  EXPECT_NE(err_.str().find("Worm.VBS.Tampered.a"), std::string::npos);
  EXPECT_NE(report.find("1 missing or with another sha256"), std::string::npos);

  // Provenance: one line per sample that a record names.
  std::string sources = ReadAll(Path("sources.tsv"));
  EXPECT_EQ(sources,
            "name\ttype\tsha256\tpath\n"
            "BAT.Crafted.C\tirc\t" + Sha256Hex(kBatch) + "\tBat/Trojan.BAT.Crafted.c.txt\n"
            "VBS.Crafted.BB\twsm\t" + Sha256Hex(kWormA) + "\tVbs/Email-Worm.VBS.Crafted.bb\n"
            "VBS.Twin\twsm\t" + Sha256Hex(kWormTwin) + "\tVbs/Email-Worm.VBS.Twin.b.txt\n"
            "VBS.Twin\twsm\t" + Sha256Hex(kWormTwin) + "\tVbs/Worm.VBS.Twin.a\n");
  EXPECT_NE(report.find("clean files named by the records: 0"), std::string::npos) << report;

  // A second import replaces what the first wrote and keeps the rest.
  std::string first = ReadAll(Path("wsm.txt"));
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(ReadAll(Path("wsm.txt")), first);
}

TEST_F(SigImportTest, GenericRuleThresholds) {
  WriteCollection({{"Vbs/Worm.VBS.Crafted.a", kWormA, ".vbs"}});
  std::size_t left = KeyOf("wsm", kWormA).find("//");
  ASSERT_EQ(Import({"--min-wsm-left=" + std::to_string(left + 1)}), 0) << err_.str();
  EXPECT_EQ(Records("wsm.txt").count(KeyOf("wsm", kWormA)), 0u);
  ASSERT_EQ(Import({"--min-wsm-left=" + std::to_string(left)}), 0) << err_.str();
  EXPECT_EQ(Records("wsm.txt")[KeyOf("wsm", kWormA)], "VBS.Crafted.A");
  // Examined only under an extension the scanner reads: under ".txt" it
  // gives no record at all.
  WriteCollection({{"Vbs/Worm.VBS.Crafted.a", kWormA, ".txt"}});
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(Records("wsm.txt").count(KeyOf("wsm", kWormA)), 0u);
}

TEST_F(SigImportTest, BadArgumentsAndMissingCorpus) {
  EXPECT_EQ(RunSigTool({"import", Path("collection")}, out_, err_), 2);
  EXPECT_EQ(RunSigTool({"import", "a", "b"}, out_, err_), 2);  // no --clean
  EXPECT_EQ(RunSigTool({"import", "a", "b", "--clean=c", "--min-wsm-left=x"}, out_, err_), 2);
  WriteCollection({{"Vbs/Worm.VBS.Crafted.a", kWormA, ".vbs"}});
  std::filesystem::remove_all(Path("clean"));
  EXPECT_EQ(Import(), 1);
  EXPECT_NE(err_.str().find("clean corpus"), std::string::npos);
  Write("manifest.tsv", "file\tsum\n");
  EXPECT_EQ(Import(), 1);
  EXPECT_NE(err_.str().find("path, sha256"), std::string::npos);
}

TEST_F(SigImportTest, RebuiltFilesNameEachSampleThroughTheProgram) {
  WriteCollection({
      {"Vbs/Email-Worm.VBS.Crafted.bb", kWormA, ".vbs"},
      {"Vbs/Worm.VBS.Twin.a", kWormTwin, ".vbs"},
      {"Bat/Trojan.BAT.Crafted.c.txt", kBatch, ".bat"},
  });
  ASSERT_EQ(Import(), 0) << err_.str();
  varnox::testing::TempDir run;
  BuildSignatures(run);
  run.Write("tree/worm.vbs", kWormA);
  run.Write("tree/twin.vbs", kWormTwin);
  run.Write("tree/drop.bat", kBatch);
  run.Write("tree/page.htm", kPage);
  varnox::testing::RunResult result = Scan(run, {"./tree"});
  EXPECT_EQ(result.exit_code, 5) << result.out;
  EXPECT_NE(FindingOf(result, "worm.vbs").find("VBS.Crafted.BB"), std::string::npos) << result.out;
  EXPECT_NE(FindingOf(result, "twin.vbs").find("VBS.Twin"), std::string::npos) << result.out;
  EXPECT_NE(FindingOf(result, "drop.bat").find("BAT.Crafted.C"), std::string::npos) << result.out;
  EXPECT_EQ(FindingOf(result, "page.htm"), "") << result.out;
}

// A library of many anonymous functions scores high enough for the
// heuristic name, though it spreads nothing.
std::string FunctionLibrary(const std::string& last_line) {
  std::vector<std::string> lines = {"var parts = new Array(1, 2, 3);"};
  for (int i = 0; i < 10; ++i)
    lines.push_back("function(text) { return text.replace(\"a" + std::to_string(i) + "\", \"b\"); }");
  lines.push_back(last_line);
  return KeywordScript(lines);
}

TEST_F(SigImportTest, CleanFileNamedOnlyByTheHeuristicGetsAQuietRecord) {
  const std::string library = FunctionLibrary("var done = parts.replace(1, 2);");
  const std::string edited = FunctionLibrary("var done = parts.replace(3, 4);");
  Write("clean/js/lib.js", library);
  Write("clean/js/copy/lib.js", library);
  WriteCollection({{"Vbs/Email-Worm.VBS.Crafted.bb", kWormA, ".vbs"}});
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_NE(out_.str().find("clean files the heuristic score alone names: 2 (kept quiet by an "
                            "informational record: 2); clean files named with -heur: 0"),
            std::string::npos)
      << out_.str();
  // One record for the two copies, informational, with both as provenance.
  std::map<std::string, std::string> wsm = Records("wsm.txt");
  EXPECT_EQ(wsm[KeyOf("wsm", library)], "[Clean:lib.js]");
  EXPECT_EQ(wsm.count(KeyOf("wsm", edited)), 0u);
  std::string sources = ReadAll(Path("sources.tsv"));
  EXPECT_NE(sources.find("[Clean:lib.js]\twsm\t" + Sha256Hex(library) + "\tjs/copy/lib.js\n"),
            std::string::npos)
      << sources;
  EXPECT_NE(sources.find("[Clean:lib.js]\twsm\t" + Sha256Hex(library) + "\tjs/lib.js\n"),
            std::string::npos)
      << sources;
  // A second import replaces the record instead of adding one.
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(Records("wsm.txt"), wsm);

  // Through the program: the clean file is not reported with -heur, an
  // edited copy still is, by its score.
  varnox::testing::TempDir run;
  BuildSignatures(run);
  run.Write("tree/lib.js", library);
  run.Write("tree/edited.js", edited);
  run.Write("tree/worm.vbs", kWormA);
  varnox::testing::RunResult result = Scan(run, {"./tree", "-heur"});
  EXPECT_EQ(result.exit_code, 5) << result.out;
  EXPECT_EQ(FindingOf(result, "lib.js"), "") << result.out;
  EXPECT_NE(FindingOf(result, "edited.js").find("VBS.Unknown.R"), std::string::npos) << result.out;
  EXPECT_NE(FindingOf(result, "worm.vbs").find("VBS.Crafted.BB"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Suspicious files .........................          2"),
            std::string::npos)
      << result.out;
}

// Members of one crafted family: eight keyword lines in common, then a tail
// of their own. The tails of the two members records are made from begin
// with the same digit, so their longest common prefix reaches one digit into
// the tail.
std::string FamilyMember(const std::vector<std::string>& tail) {
  std::vector<std::string> lines = {
      "On Error Resume Next",
      "Set a = CreateObject(\"Scripting.FileSystemObject\")",
      "Set b = a.GetSpecialFolder(0)",
      "a.CopyFile \"one.txt\", \"two.txt\"",
      "Set c = WScript.CreateObject(\"WScript.Shell\")",
      "c.RegWrite \"HKCU\\Software\\Family\", 1",
      "Set d = a.GetFolder(\"three\")",
      "e = a.GetExtensionName(\"four.txt\")",
  };
  lines.insert(lines.end(), tail.begin(), tail.end());
  return KeywordScript(lines);
}
const std::string kMemberA = FamilyMember({"a.DeleteFile \"five.txt\"", "Set f = a.OpenTextFile(\"six\")"});
const std::string kMemberB =
    FamilyMember({"If a.FileExists(\"seven\") Then x = 1", "g = a.GetParentFolderName(\"eight\")"});
// Not in the collection: an edited copy the family record is to name.
const std::string kMemberNew = FamilyMember({"Set h = a.OpenTextFile(\"nine\")", "y = WScript.ScriptFullName"});
// Another family's sample, and a clean file, that begin like the members
// as far as their common prefix reaches.
const std::string kOtherFamily = FamilyMember({"Set i = a.OpenTextFile(\"ten\")", "Shell.Run \"eleven\""});
const std::string kCleanLikeFamily = FamilyMember({"Set j = a.OpenTextFile(\"twelve\")"});

TEST_F(SigImportTest, FamilyRecordNamesAnEditedMemberAndFoldsHoldEachSampleOutOnce) {
  // The crafted texts do what the test is about: the members' keys differ,
  // share more than 15 characters before "//", and the new member's key
  // begins with that prefix.
  std::string key_a = KeyOf("wsm", kMemberA), key_b = KeyOf("wsm", kMemberB),
              key_new = KeyOf("wsm", kMemberNew);
  std::size_t common = 0;
  while (common < key_a.size() && key_a[common] == key_b[common]) ++common;
  ASSERT_GE(common, 16u) << key_a << " " << key_b;
  ASSERT_LT(common, key_a.find("//"));
  ASSERT_EQ(key_new.substr(0, common), key_a.substr(0, common)) << key_new;

  std::vector<SampleFile> files = {
      {"Vbs/Worm.VBS.Crafty.a", kMemberA, ".vbs"},
      {"Vbs/Email-Worm.VBS.Crafty.b", kMemberB, ".vbs"},
      {"Bat/Trojan.BAT.Crafted.c.txt", kBatch, ".bat"},
      {"Vbs/Worm.VBS.Twin.a", kWormTwin, ".vbs"},
      {"Vbs/Readme.txt", kWormShared, ".vbs"},
  };
  WriteCollection(files);
  ASSERT_EQ(Import(), 0) << err_.str();
  std::string report = out_.str();
  EXPECT_NE(report.find("family records written: 1, made from 2 samples"), std::string::npos) << report;
  // The held-out figure is the headline, before the coverage of the samples
  // the records were made from.
  std::size_t held = report.find("held-out coverage (k = 5");
  EXPECT_LT(held, report.find("coverage of the training samples")) << report;

  // Each sample is held out in exactly one fold, the fold of its path, and
  // the records of that fold are made from all the others.
  std::size_t held_out[kFolds] = {};
  for (const SampleFile& f : files) ++held_out[FoldOf(f.path)];
  std::string folds = "folds (held out / records made from):";
  for (std::size_t n : held_out)
    folds += " " + std::to_string(n) + " / " + std::to_string(files.size() - n);
  EXPECT_NE(report.find(folds + "\n"), std::string::npos) << folds << "\n" << report;

  std::map<std::string, std::string> wsm = Records("wsm.txt");
  EXPECT_EQ(wsm[key_a.substr(0, 15) + "//family"], "VBS.Crafty") << ReadAll(Path("wsm.txt"));
  std::string sources = ReadAll(Path("sources.tsv"));
  EXPECT_NE(sources.find("VBS.Crafty\twsm\t" + Sha256Hex(kMemberA) + "\tVbs/Worm.VBS.Crafty.a\n"),
            std::string::npos)
      << sources;

  // Through the program: the members keep their own names, the edited copy
  // is named by the family, no clean file is named.
  varnox::testing::TempDir run;
  BuildSignatures(run);
  run.Write("tree/a.vbs", kMemberA);
  run.Write("tree/new.vbs", kMemberNew);
  run.Write("tree/page.htm", kPage);
  varnox::testing::RunResult result = Scan(run, {"./tree"});
  EXPECT_NE(FindingOf(result, "a.vbs").find("VBS.Crafty.A"), std::string::npos) << result.out;
  EXPECT_NE(FindingOf(result, "new.vbs").find("VBS.Crafty (modified)"), std::string::npos)
      << result.out;
  EXPECT_EQ(FindingOf(result, "page.htm"), "") << result.out;

  // A second import writes the same files.
  std::string first_wsm = ReadAll(Path("wsm.txt")), first_sources = ReadAll(Path("sources.tsv"));
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_EQ(ReadAll(Path("wsm.txt")), first_wsm);
  EXPECT_EQ(ReadAll(Path("sources.tsv")), first_sources);

  // The other rules: the longest prefix the two members share, or none.
  ASSERT_EQ(Import({"--family-prefix=longest"}), 0) << err_.str();
  EXPECT_EQ(Records("wsm.txt")[key_a.substr(0, common) + "//family"], "VBS.Crafty")
      << ReadAll(Path("wsm.txt"));
  ASSERT_EQ(Import({"--family-prefix=none"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("family records written: 0"), std::string::npos) << out_.str();
  EXPECT_EQ(ReadAll(Path("sources.tsv")).find("VBS.Crafty\t"), std::string::npos);
}

TEST_F(SigImportTest, FamilyRecordRefusedWhereAnotherFamilyOrACleanFileSharesItsPrefix) {
  struct Case {
    const char* what;
    std::vector<SampleFile> extra;
    const char* clean;  // bytes of a clean file, or null
    const char* reason;
  } cases[] = {
      {"another family", {{"Vbs/Worm.VBS.Stranger.a", kOtherFamily, ".vbs"}}, nullptr,
       "families refused, family record: another family shares the prefix: 1"},
      {"a clean file", {}, kCleanLikeFamily.c_str(),
       "families refused, family record: a clean file would be named by it: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("clean/lib"));
    if (c.clean != nullptr) Write("clean/lib/like.vbs", c.clean);
    std::vector<SampleFile> files = {{"Vbs/Worm.VBS.Crafty.a", kMemberA, ".vbs"},
                                     {"Vbs/Email-Worm.VBS.Crafty.b", kMemberB, ".vbs"}};
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    WriteCollection(files);
    ASSERT_EQ(Import(), 0) << err_.str();
    EXPECT_NE(out_.str().find("family records written: 0"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find(c.reason), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("clean files named by the records: 0"), std::string::npos) << out_.str();
    for (const auto& [key, name] : Records("wsm.txt"))
      EXPECT_EQ(key.find("//family"), std::string::npos) << key << " " << name;
  }
  // Without the clash the same two members do give a family record.
  std::filesystem::remove_all(Path("clean/lib"));
  WriteCollection({{"Vbs/Worm.VBS.Crafty.a", kMemberA, ".vbs"},
                   {"Vbs/Email-Worm.VBS.Crafty.b", kMemberB, ".vbs"}});
  ASSERT_EQ(Import(), 0) << err_.str();
  EXPECT_NE(out_.str().find("family records written: 1"), std::string::npos) << out_.str();
}

TEST_F(SigImportTest, RowsOfOtherEnginesStayInTheSources) {
  const std::string ent_row = "DOS.Crafted\tent\t" + std::string(64, 'a') + "\tdos/crafted.com";
  Write("sources.tsv", "name\ttype\tsha256\tpath\n" + ent_row + "\n");
  WriteCollection({{"Vbs/Email-Worm.VBS.Crafted.bb", kWormA, ".vbs"}});
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Import(), 0) << err_.str();
    EXPECT_EQ(ReadAll(Path("sources.tsv")),
              "name\ttype\tsha256\tpath\n" + ent_row + "\n" + "VBS.Crafted.BB\twsm\t" +
                  Sha256Hex(kWormA) + "\tVbs/Email-Worm.VBS.Crafted.bb\n");
  }
}

TEST_F(SigImportTest, HeldOutSamplesNamedByTheOtherEnginesCount) {
  // The trojan signatures name the test file whatever the script records
  // hold; the script sample beside it has no key a record could hold.
  std::string eicar = varnox::container::testing::Eicar(), first32;
  for (int i = 0; i < 32; ++i) {
    static const char kHex[] = "0123456789ABCDEF";
    first32 += kHex[static_cast<unsigned char>(eicar[i]) >> 4];
    first32 += kHex[static_cast<unsigned char>(eicar[i]) & 15];
  }
  Write("trj.txt", "t\n" + std::string(kSigVersion) + "\n" + first32 + "\tEICAR-Test-File\n");
  WriteCollection({{"Misc/EICAR-Test-File", eicar, ".com"},
                   {"Misc/Trojan.HTML.Page.a", kPage, ".htm"}});
  ASSERT_EQ(Import(), 0) << err_.str();
  std::string report = out_.str();
  EXPECT_NE(report.find("  Misc: 50.0% / 50.0% (named 1 / 2 over the folds"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Misc: 1 / 2 (by the IRC rules 0, by its record 0, by a partial match 0, "
                        "by another engine 1)"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace varnox::sigtool
