// The signature tool's commands on real files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sigfiles/sig_test_support.h"
#include "tools/sigtool/commands.h"
#include "tools/sigtool/sig_build.h"
#include "trojan/trojan.h"

namespace varnox::sigtool {
namespace {

using testing_support::ReadAll;

// Runs RunSigTool on real files in the per-test directory that SigDirTest provides, using its
// Write, Path, Load and set_ helpers. The cases build sources into signature files and dump them
// back, load built files into the signature set to look names up, check the build refusals and
// their line numbers, turn a sample into a trojan signature through the trojan command, check
// which files the key command refuses, and cover the help text and the exit codes for bad usage.
// Tool clears both captured streams before each run, so out_ and err_ hold only the last command's
// output.
class SigToolTest : public testing_support::SigDirTest {
 protected:
  int Tool(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunSigTool(args, out_, err_);
  }
  std::ostringstream out_, err_;
};

// The free header line and the version line that every readable source must begin with.
const std::string kHead = "Test signatures\n" + std::string(kSigVersion) + "\n";

TEST_F(SigToolTest, BuildAndDumpRoundTrip) {
  // Each source is written so that dumping its built file must give the same text back, including
  // an empty name, a wsm header holding a TAB, text after the version, a 254-byte wsm key without
  // "//" and a name of exactly 126 bytes.
  struct Case {
    std::string file;
    std::string source;
  } cases[] = {
      {"irc.txt", kHead + "KEY ONE\tIWorm.Generic.Dropper\n*.*\tBatch.Unknown\nx\t\n"},
      {"wsm.txt", std::string("h\tabc\n") + std::string(kSigVersion) + "extra\n" +
                      "ab//cd\tVBS.LoveLetter.A\n" + std::string(254, 'k') + "\tLong\n"},
      {"trj.txt", kHead + std::string(64, 'A') + "\tTrojan.One\n" + std::string(64, '0') +
                      "\t" + std::string(126, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    std::string source = Write(c.file, c.source);
    // The output is named virscan.<type>, so build infers the type from the output name without
    // --type.
    std::string built = Path("virscan." + c.file.substr(0, 3));
    ASSERT_EQ(Tool({"build", source, built}), 0) << err_.str();
    ASSERT_EQ(Tool({"dump", built}), 0) << err_.str();
    EXPECT_EQ(out_.str(), c.source);
    // Dumped and built again, the file is the same byte for byte.
    Write("again.txt", out_.str());
    // The second build names its output "again", which names no type, so --type is required here.
    ASSERT_EQ(Tool({"build", "--type=" + c.file.substr(0, 3), Path("again.txt"), Path("again")}), 0);
    EXPECT_EQ(ReadAll(Path("again")), ReadAll(built));
  }
}

TEST_F(SigToolTest, BuiltFilesReadByTheLookup) {
  // Two records share one key; the lookup below expects the first record's name.
  Write("irc.txt", kHead + "KEY\tWorm.A\nKEY\tWorm.B\n");
  ASSERT_EQ(Tool({"build", Path("irc.txt"), Path("varnox.irc")}), 0) << err_.str();
  Load();
  SigName found = set_.Lookup("irc", "KEY", 0, 0, false);
  EXPECT_EQ(found.fatal, SigFatal::kNone);
  EXPECT_EQ(found.name, "Worm.A");
}

TEST_F(SigToolTest, BuildRefusals) {
  struct Case {
    std::string type;
    std::string record;
    std::string says;
  } cases[] = {
      {"irc", "no tab here", "no TAB"},
      {"irc", "\tEmptyKey", "empty"},
      {"irc", std::string(256, 'k') + "\tToo long", "255"},
      {"irc", "key\r\tCr", "CR"},
      {"irc", "key\t" + std::string(127, 'x'), "126"},
      {"irc", "key\tbell\a", "control byte"},
      {"trj", std::string(63, 'A') + "\tShort", "64 hex digits"},
      {"trj", std::string(64, 'a') + "\tLower", "upper case"},
      {"trj", std::string(62, 'A') + "GG\tNotHex", "0-9"},
      {"wsm", "nodoubleslash\tName", "\"//\""},
      {"wsm", "//leftempty\tName", "\"//\""},
      {"wsm", std::string(253, 'k') + "\tName", "254"},
  };
  for (const Case& c : cases) {
    Write("source.txt", kHead + c.record + "\n");
    EXPECT_EQ(Tool({"build", "--type=" + c.type, Path("source.txt"), Path("out")}), 1) << c.record;
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("line 3"), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
  }
  Write("source.txt", "header\nInternal DB Version 3.00 # \n");
  EXPECT_EQ(Tool({"build", "--type=irc", Path("source.txt"), Path("out")}), 1);
  EXPECT_NE(err_.str().find("line 2"), std::string::npos);
  // The type must be known.
  Write("source.txt", kHead);
  EXPECT_EQ(Tool({"build", Path("source.txt"), Path("out")}), 2);
  EXPECT_NE(err_.str().find("--type"), std::string::npos);
}

TEST_F(SigToolTest, TrojanCommandAndASampleMadeIntoASignature) {
  // The bytes follow i*37+5, so the first 32 bytes, which the trojan key reads, are all distinct.
  std::string sample(100, '\0');
  for (int i = 0; i < 100; ++i) sample[i] = static_cast<char>(i * 37 + 5);
  std::string path = Write("sample.bin", sample);
  ASSERT_EQ(Tool({"trojan", path, "--name=Trojan.Sample"}), 0) << err_.str();
  std::string report = out_.str();
  EXPECT_NE(report.find("size:        100\n"), std::string::npos) << report;
  // With no --row, the row number is NextRowNumber's default, one past the highest built-in row.
  EXPECT_NE(report.find("TROJAN_ROW(5235, 100, 0x"), std::string::npos) << report;
  std::size_t at = report.find("trj record:  ");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "trj record:  "; the rest is the search text, a TAB, the name and the line
  // end, ready to be used as a source record.
  std::string record = report.substr(at + 13);
  // The printed record, built into the signature file, names the sample.
  Write("trj.txt", kHead + record);
  ASSERT_EQ(Tool({"build", Path("trj.txt"), Path("virscan.trj")}), 0) << err_.str();
  ASSERT_EQ(Load().trojans, SignatureSet::TrojanStatus::kOk);
  ASSERT_EQ(set_.TrojanCount(), 1);
  testing_support::SetNames names(set_);
  EXPECT_EQ(TrojanSigLookup(reinterpret_cast<const std::uint8_t*>(sample.data()), set_, names),
            "Trojan.Sample");
  EXPECT_EQ(names.fatal, SigFatal::kNone);
  // key trj prints the same search text.
  ASSERT_EQ(Tool({"key", "trj", path}), 0);
  // The first 64 characters of the record are the search text, the same text that key trj prints.
  EXPECT_EQ(out_.str(), record.substr(0, 64) + "\n");
}

TEST_F(SigToolTest, ShortFilesAndBadArguments) {
  // 31 bytes is one short of the 32 the trojan engine reads, so both commands fail with code 1;
  // the bad name gives code 2 because the name is checked before the file is read.
  Write("short", std::string(31, 'x'));
  EXPECT_EQ(Tool({"trojan", Path("short")}), 1);
  EXPECT_NE(err_.str().find("32 bytes"), std::string::npos);
  EXPECT_EQ(Tool({"key", "trj", Path("short")}), 1);
  EXPECT_EQ(Tool({"trojan", Path("short"), "--name=bad\"quote"}), 2);
  EXPECT_EQ(Tool({"key", "none", Path("short")}), 2);
}

// Files an engine is never given get no key: a key for them would match
// nothing the scanner looks at.
TEST_F(SigToolTest, KeyRefusesFilesTheEngineNeverExamines) {
  // The cases set the script engines' cut-off at 40 against 41 bytes, and set a DOS program's
  // extension against the engine that would see it; trj needs only 32 bytes.
  const std::string script = "on *:join:#:{ /dcc send $nick c:\\x.ini }\n";
  std::string mz(100, '\0');
  mz[0] = 'M';
  mz[1] = 'Z';
  std::string script_after_mz = "MZ" + std::string(60, ' ') + script;
  struct Case {
    const char* type;
    const char* file;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"irc", "forty.ini", std::string(40, 'a'), true},
      {"wsm", "forty.vbs", std::string(40, 'a'), true},
      {"irc", "empty.ini", "", true},
      {"irc", "fortyone.ini", std::string(41, 'a'), false},
      {"wsm", "fortyone.vbs", std::string(41, 'a'), false},
      // A DOS program under a data file's name is never handed to the script
      // engines; under a script's or a program's name it is.
      {"irc", "prog.dat", mz, true},
      {"wsm", "prog.dat", mz, true},
      {"wsm", "noext", script_after_mz, true},
      {"irc", "prog.ini", mz, false},
      {"wsm", "prog.vbs", mz, false},
      {"wsm", "prog.exe", mz, false},
      {"irc", "text.dat", std::string(41, 'a'), false},
      {"trj", "short.bin", std::string(31, 'x'), true},
      {"trj", "prog.dat", mz, false},
      {"trj", "exact.bin", std::string(32, 'x'), false},
  };
  for (const Case& c : cases) {
    std::string path = Write(c.file, c.bytes);
    int code = Tool({"key", c.type, path});
    // A refusal is recognised by the exact message form Key prints, and a refused key must also
    // exit with 1 and print nothing on out.
    bool said_so = err_.str().find(": no key for " + path + ": ") != std::string::npos;
    EXPECT_EQ(said_so, c.refused) << c.type << " " << c.file << ": " << err_.str();
    if (c.refused) {
      EXPECT_EQ(code, 1) << c.type << " " << c.file;
      EXPECT_EQ(out_.str(), "") << c.type << " " << c.file;
    }
  }
  // The trojan key of a 32-byte file is its 32 bytes in hex.
  ASSERT_EQ(Tool({"key", "trj", Path("exact.bin")}), 0) << err_.str();
  std::string hex;
  // Each 'x' byte is 0x78, so the key is "78" 32 times.
  for (int i = 0; i < 32; ++i) hex += "78";
  EXPECT_EQ(out_.str(), hex + "\n");
}

TEST_F(SigToolTest, HelpAndUsage) {
  EXPECT_EQ(Tool({"--help"}), 0);
  for (const char* word : {"build", "dump", "trojan", "key TYPE FILE", "trj"})
    EXPECT_NE(out_.str().find(word), std::string::npos) << word;
  EXPECT_EQ(Tool({}), 2);
  EXPECT_EQ(Tool({"frobnicate"}), 2);
  EXPECT_EQ(Tool({"build", "one"}), 2);
  EXPECT_EQ(Tool({"dump", Path("missing")}), 1);
  Write("notsig", "just text\n");
  EXPECT_EQ(Tool({"dump", Path("notsig")}), 1);
  EXPECT_NE(err_.str().find("line 2"), std::string::npos);
}

// The extension is tried first (virscan.trj), then the base name (wsm.txt); a .dat extension names
// no type.
TEST(SigTypeFromName, ExtensionThenBaseName) {
  SigType type;
  ASSERT_TRUE(SigTypeFromName("/x/virscan.trj", &type));
  EXPECT_EQ(type, SigType::kTrj);
  ASSERT_TRUE(SigTypeFromName("signatures/wsm.txt", &type));
  EXPECT_EQ(type, SigType::kWsm);
  EXPECT_FALSE(SigTypeFromName("/x/virscan.dat", &type));
}

}  // namespace
}  // namespace varnox::sigtool
