// The VBS/HTML/JS scanner on whole files.
#include "script/script_scanner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "bytes/byte_file.h"
#include "text/text.h"
#include "script/script_encoder.h"
#include "script/script_engine.h"
#include "sigfiles/sig_test_support.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

// The running line hash over the first 24 characters of a normalised line.
std::uint32_t Hash(std::uint32_t hash, std::string_view normalised) {
  for (std::size_t i = 0; i < normalised.size() && i < 24; ++i)
    hash = hash * 2 + static_cast<unsigned char>(normalised[i]);
  return hash;
}
std::string Hex4(std::uint32_t hash) { return HexStr(hash, 4).str(); }

// Script Encoder output for plain text: line ends and angle brackets become
// escape pairs, bytes from 128 up stay as they are and keep the position.
std::string EncodeBody(std::string_view plain) {
  unsigned char inverse[3][128] = {};
  for (unsigned column = 0; column < 3; ++column) {
    // Positions 2, 0 and 1 of the pattern select columns 0, 1 and 2.
    unsigned position = column == 0 ? 2 : column == 1 ? 0 : 1;
    for (unsigned c = 0; c < 128; ++c) {
      unsigned char p = SubstituteScriptByte(static_cast<unsigned char>(c), position);
      if (p != c) inverse[column][p] = static_cast<unsigned char>(c);
    }
  }
  static const char kPattern[] =
      "1201202002021020102011200210200211020201011201021020112001120102";
  std::string body;
  unsigned position = 0;
  for (char ch : plain) {
    unsigned char c = static_cast<unsigned char>(ch);
    const char* escape = c == '\n' ? "@&" : c == '\r' ? "@#" : c == '<' ? "@!"
                       : c == '>' ? "@*" : c == '@' ? "@$" : nullptr;
    if (escape) {
      body += escape;
      ++position;
    } else if (c >= 128) {
      body += ch;
    } else {
      unsigned char e = inverse[kPattern[position % 64] - '0'][c];
      body += static_cast<char>(e ? e : c);  // bytes outside the set stay
      ++position;
    }
  }
  return body;
}

// A whole encoded file: marker, length, body, checksum, end marker.
std::string EncodeFile(std::string_view plain) {
  return "#@~^AAAAAA==" + EncodeBody(plain) + "AAAAAA==^#~@";
}

class ScriptScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varnox_script_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(std::string_view bytes, const std::string& name = "sample.vbs") {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  ScriptScan Scan(std::string_view bytes) {
    ScriptScan scan;
    EXPECT_TRUE(ScanScriptPath(Write(bytes), &scan));
    return scan;
  }
  std::string Text(std::string_view bytes) { return ScriptSearchText(Write(bytes)).str(); }

  fs::path dir_;
};

// --- Keyword hits --------------------------------------------------------

TEST_F(ScriptScannerTest, FileSystemObjectLineHitsThreeKeywordsWithOneHash) {
  const std::string line = "SETFSO=CREATEOBJECT(\"SCRIPTING.FILESYSTEMOBJECT\")";
  std::uint32_t hash = Hash(Hash(0, "DIMFSO"), line);
  ScriptScan scan = Scan("Dim fso\r\nSet fso = CreateObject(\"Scripting.FileSystemObject\")\r\n");
  EXPECT_EQ(scan.keyword_trail.view(), "101148");
  EXPECT_EQ(scan.hash_trail.view(), Hex4(hash));
  EXPECT_EQ(scan.score, 7 + 3) << "weights 1 + 5 + 1, and the object marker";
  EXPECT_EQ(scan.tag_trail.view(), "ci");
  EXPECT_EQ(scan.tag_hash_trail.view(), Hex4(hash));
  EXPECT_EQ(ScriptSearchKey(scan).view(), "101148//" + Hex4(hash));
}

TEST_F(ScriptScannerTest, RepeatedKeywordIsWrittenOnceButHashedEachTime) {
  ScriptScan scan = Scan("sh.RegWrite k1, 1\nsh.RegWrite k2, 1\nx = 5\nsh.RegWrite k3, 1\n");
  std::uint32_t first = Hash(0, "SH.REGWRITEK1,1");
  std::uint32_t second = Hash(0, "SH.REGWRITEK2,1");
  std::uint32_t third = Hash(Hash(0, "X=5"), "SH.REGWRITEK3,1");
  EXPECT_EQ(scan.keyword_trail.view(), "0D");
  EXPECT_EQ(scan.hash_trail.view(), Hex4(first) + Hex4(second) + Hex4(third));
  EXPECT_EQ(scan.score, 2 + 3 * 3) << "\"WRITE\" is a marker as well";
}

TEST_F(ScriptScannerTest, WeightlessKeywordStillEndsAHashedStretch) {
  ScriptScan scan = Scan("x = 10 : End Sub\nsh.RegWrite k, 1\n");
  EXPECT_EQ(scan.keyword_trail.view(), "3E0D");
  EXPECT_EQ(scan.hash_trail.view(), Hex4(Hash(0, "X=10:ENDSUB")) + Hex4(Hash(0, "SH.REGWRITEK,1")));
  EXPECT_EQ(scan.score, 2 + 3) << "\"WRITE\" is a marker as well";
}

TEST_F(ScriptScannerTest, WhatALineMustHoldForAKeywordHit) {
  struct Case {
    std::string text;
    const char* trail;
  } cases[] = {
      {"a.RegWrite\n", ""},    // 10 characters: too short for keywords
      {"ab.RegWrite\n", "0D"},  // 11 characters
      {"a . R e g W r i t e\tb\n", "0D"},  // blanks and tabs are dropped
      {"sh.regwrite k, 1\n", "0D"},        // case does not matter
      {"Rem 'sh.RegWrite k, 1\n", ""},     // a comment
      {"x = 1 ' sh.RegWrite k, 1\n", ""},
      {"sh.Reg\rWrite k, 1\n", ""},        // CR alone ends a line
      {"sh.Reg" + std::string(1, '\0') + "Write k, 1\n", "0D"},  // NUL is dropped
      {"sh.Reg\x81Write k, 1\n", "0D"},    // so are bytes above 128
      // A line ends once it holds 255 characters; the rest is a new line.
      {std::string(244, 'a') + "sh.RegWrite\n", "0D"},
      {std::string(250, 'a') + "sh.RegWrite k, 1\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).keyword_trail.view(), c.trail) << c.text;
}

// --- Markers and small score rules ---------------------------------------

TEST_F(ScriptScannerTest, MarkersScoreOnlyUntilTheFirstMarkerLine) {
  struct Case {
    const char* text;
    const char* tag_trail;
    int score;
    bool script_flag;
  } cases[] = {
      {"<html>\n", "b", 2, true},
      {"document.write(x)\n", "b", 2, true},
      {"write(x)\n", "", 0, false},  // "WRITE" must come after position 1
      {"<iframe src=x>\n", "b", 2, true},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD\">\n", "", 10, true},
      {"<object classid=x>\n", "ci", 3, true},
      // All three are tested in the first line that has any.
      {"<html><body>CreateObject\n", "bci", 5, true},
      {"<html>\n<object classid=x>\n<body>\n", "b", 2, true},
      {"Set x = CreateObject(\"a\")\n", "ci", 3 + 1, true},  // marker + keyword 16
  };
  for (const Case& c : cases) {
    ScriptScan scan = Scan(c.text);
    EXPECT_EQ(scan.tag_trail.view(), c.tag_trail) << c.text;
    EXPECT_EQ(scan.score, c.score) << c.text;
    EXPECT_EQ(scan.script_flag, c.script_flag) << c.text;
  }
}

TEST_F(ScriptScannerTest, TagTrailsStandInForAShortKeywordTrail) {
  EXPECT_EQ(Text("<html>\n"), "b//" + Hex4(Hash(0, "<HTML>")));
  EXPECT_EQ(Text("hello\n"), "//");
  // One keyword number is too short as well.
  EXPECT_EQ(Text("<html>\nsh.RegWrite k, 1\n"), "b//" + Hex4(Hash(0, "<HTML>")));
}

TEST_F(ScriptScannerTest, ZeroRunAndBinaryStringEarnAPointEach) {
  struct Case {
    const char* text;
    int score;
  } cases[] = {
      {"x=\"000000000000000\"\n", 0},  // the zeros start at position 4
      {"xxx=000000000000000\n", 0},   // position 5
      {"xxxx=000000000000000\n", 1},  // position 6
      {"dim szBinary\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).score, c.score) << c.text;
}

TEST_F(ScriptScannerTest, ScoreDropsWhenTheByteCountIsAMultipleOf666) {
  // "<html>" LF is 7 bytes; the filler line makes 658 more, or 657.
  struct Case {
    int blanks;
    int byte_count;
    int score;
  } cases[] = {{656, 665, 2}, {657, 666, 1}};
  for (const Case& c : cases) {
    ScriptScan scan = Scan("<html>\na" + std::string(c.blanks, ' ') + "\n\n\n");
    EXPECT_EQ(scan.byte_count, c.byte_count) << "blank lines add nothing";
    EXPECT_EQ(scan.score, c.score);
  }
}

// --- Decoder functions and read-ahead ------------------------------------

TEST_F(ScriptScannerTest, SelfDecodingScriptEarnsItsTags) {
  ScriptScan scan = Scan(
      "Execute Dec(\"Kfjsd\")\n"
      "Function Dec(s)\n"
      "If Asc(c) > 64 Then\n"
      "r = r & Chr(Asc(Mid(s, i, 1)) - 1)\n"
      "ElseIf x Then r = r & Chr(1)\n");
  EXPECT_EQ(scan.function_name.view(), "DEC");
  EXPECT_EQ(scan.tag_trail.view(), "cyDECiaCaMEi");
  EXPECT_EQ(scan.score, 6 + 20 + 3 + 3 + 3);
  Str255 key = ScriptSearchKey(scan);
  EXPECT_TRUE(std::regex_match(key.str(), std::regex("cyDECiaCaMEi//[0-9A-F]{20}"))) << key.view();
}

TEST_F(ScriptScannerTest, FunctionDefinitionLines) {
  struct Case {
    const char* text;
    int score;
  } cases[] = {
      {"function(a){return a}\n", 20},  // no decoder named yet: every "FUNCTION("
      {"var f = function(a) {\n", 0},
      {"Execute Dec(\"x\")\nFunction Dec(s)\n", 6 + 20},
      {"Execute Dec(\"x\")\nFunction Other(s)\n", 6},
      {"Execute(\"x\")\n", 6},  // "(" + quote at position 8: an empty name
      {"Execute Dec (x)\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).score, c.score) << c.text;
}

TEST_F(ScriptScannerTest, ShortExecuteLineTakesTheNextLine) {
  ScriptScan scan = Scan("Execute\nDec(\"abc\")\n");
  EXPECT_EQ(scan.function_name.view(), "DEC");
  EXPECT_EQ(scan.tag_trail.view(), "cyDEC");
  EXPECT_EQ(scan.score, 2 + 5 + 1);
}

TEST_F(ScriptScannerTest, LineReadAheadIsEvaluatedBeforeTheLineThatWaits) {
  // The inner line names FOO first; the outer one becomes
  // "EXECUTE" + "EXECUTEFOO("X")" and names "EXECUTEFOO".
  ScriptScan scan = Scan("Execute\nExecute Foo(\"x\")\n");
  EXPECT_EQ(scan.tag_trail.view(), "cyFOOcyEXECUTEFOO");
  EXPECT_EQ(scan.function_name.view(), "EXECUTEFOO");
  EXPECT_EQ(scan.score, 6 + 8);
}

TEST_F(ScriptScannerTest, BareFunctionLineJoinsTheNextNonEmptyLine) {
  EXPECT_EQ(Scan("Execute Dec(\"a\")\nFunction\n\n\r\n  \nDec(s)\n").score, 6 + 20);
  // The file ends while looking: "FUNCTION" alone, and the scan ends.
  EXPECT_EQ(Scan("Execute Dec(\"a\")\nFunction\n\n\n").score, 6);
  EXPECT_EQ(Scan("Execute Dec(\"a\")\nFunction").score, 6);
  EXPECT_EQ(Scan("function\n\n(a)").score, 20);
}

TEST_F(ScriptScannerTest, LongChainsOfReadAheadLines) {
  std::string executes;
  for (int i = 0; i < 20000; ++i) executes += "Execute\n";
  // Each line waits for the next; each adds 2 + 1 when it goes on.
  EXPECT_EQ(Scan(executes).score, 60000);

  std::string functions;
  for (int i = 0; i < 20000; ++i) functions += "Function\n";
  // Only the innermost becomes "FUNCTION(A)".
  EXPECT_EQ(Scan(functions + "(a)\n").score, 20);
  EXPECT_EQ(Scan(functions).score, 0);

  std::string mixed;
  for (int i = 0; i < 10000; ++i) mixed += "Execute\nFunction\n";
  EXPECT_EQ(Scan(mixed).score, 30000);
}

// --- Where reading starts, encoded scripts -------------------------------

TEST_F(ScriptScannerTest, ReadingStartsAfterATypeLibraryHeader) {
  std::string header = "MSFT\nsh.RegWrite k, 1\n";
  header.resize(1016, ' ');
  EXPECT_EQ(Scan(header + "\nfs.DeleteFile a, 1\n").keyword_trail.view(), "03");
  EXPECT_EQ(Scan("MSFT\nsh.RegWrite k, 1\n").keyword_trail.view(), "");
  // A compound document is read from its first byte.
  EXPECT_EQ(Scan("\xD0\xCF\x11\xE0\nsh.RegWrite k, 1\n").keyword_trail.view(), "0D");
}

const char kEncodedSample[] =
    "<html>\r\n"
    "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
    "fso.CopyFile WScript.ScriptFullName, \"x.vbs\"\r\n"
    "Execute Dec(\"Kfjsd\")\r\n"
    "Function Dec(s)\r\n"
    "If Asc(c) > 64 Then\r\n";

TEST_F(ScriptScannerTest, EncodedFileIsDecodedFromOffset12) {
  ScriptScan plain = Scan(kEncodedSample);
  ScriptScan encoded = Scan(EncodeFile(kEncodedSample));
  EXPECT_EQ(plain.keyword_trail.view(), "10114801161E");
  EXPECT_EQ(encoded.keyword_trail.view(), plain.keyword_trail.view());
  EXPECT_EQ(encoded.hash_trail.view(), plain.hash_trail.view());
  EXPECT_EQ(encoded.tag_trail.view(), plain.tag_trail.view());
  EXPECT_EQ(encoded.tag_hash_trail.view(), plain.tag_hash_trail.view());
  EXPECT_EQ(encoded.score, plain.score);
  // The same block inside a page is not decoded.
  EXPECT_EQ(Scan("<html>\n" + EncodeFile(kEncodedSample)).keyword_trail.view(), "");
}

TEST_F(ScriptScannerTest, EncodedTextKeepsDecodingAfterBytesAbove127) {
  std::string text = "x = \"caf\xE9 \xFC\xFC\": Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
                     "sh.RegWrite \"\xE4\", 1\r\n";
  ScriptScan plain = Scan(text);
  ScriptScan encoded = Scan(EncodeFile(text));
  EXPECT_EQ(plain.keyword_trail.view(), "1011480D");
  EXPECT_EQ(encoded.keyword_trail.view(), plain.keyword_trail.view());
  EXPECT_EQ(encoded.hash_trail.view(), plain.hash_trail.view());
}

TEST_F(ScriptScannerTest, EscapePairCountsTwoBytes) {
  // "AB" + CR: plain 3 bytes, encoded 2 + the pair "@#".
  EXPECT_EQ(Scan("AB\rCD").byte_count, 3 + 2);
  EXPECT_EQ(Scan("#@~^AAAAAA==" + EncodeBody("AB\rCD")).byte_count, 4 + 2);
}

TEST_F(ScriptScannerTest, EncodedFileEndingInsideAnEscapePair) {
  ScriptScan scan = Scan("#@~^AAAAAA==" + EncodeBody("sh.RegWrite k, 1") + "@");
  EXPECT_EQ(scan.keyword_trail.view(), "0D");
  EXPECT_EQ(scan.byte_count, 17);
}

// --- The request-line probe ----------------------------------------------

TEST_F(ScriptScannerTest, IdaRequestLineGivesTheWormKey) {
  std::string request = "GET /default.ida?" + std::string(200, 'N') + " HTTP/1.0\r\n";
  std::string rest = "Content-type: text/xml\r\nHOST:www.example.com\r\n";
  for (int i = 0; i < 20; ++i) rest += "X-Line: " + std::to_string(i) + "\r\n";
  ScriptScan scan = Scan(request + rest);
  EXPECT_EQ(scan.keyword_trail.view(), "!IIS!Worm!GET/DEFAULT.IDA");
  std::uint32_t first = Hash(0, "GET/DEFAULT.IDA?NNNNNNNN");
  EXPECT_TRUE(std::regex_search(scan.hash_trail.str(), std::regex("^i" + Hex4(first) + "(i[0-9A-F]{4}){15}$")))
      << scan.hash_trail.view();
  EXPECT_EQ(scan.score, 0);

  // Another path gets no such treatment.
  ScriptScan other = Scan("GET /index.html HTTP/1.0\r\n" + rest);
  EXPECT_EQ(other.keyword_trail.view(), "");
  EXPECT_EQ(other.hash_trail.view(), "");
}

TEST_F(ScriptScannerTest, IdaRequestLineInAShortFile) {
  // Sixteen lines are read even past the end of the file.
  ScriptScan scan = Scan("GET /default.ida?NNNN");
  EXPECT_EQ(scan.keyword_trail.view(), "!IIS!Worm!GET/DEFAULT.IDA");
  EXPECT_EQ(scan.hash_trail.size(), 16u * 5u);
}

// --- Early stop and robustness -------------------------------------------

TEST_F(ScriptScannerTest, PlainTextStopsBeingReadAfter2400Bytes) {
  std::string text;
  while (text.size() < 3000) text += "The quick brown fox jumps over the lazy dog.\n";
  ScriptScan scan = Scan(text + "sh.RegWrite k, 1\n");
  EXPECT_GT(scan.byte_count, 2400);
  EXPECT_LT(scan.byte_count, 2500);
  EXPECT_EQ(ScriptSearchKey(scan).view(), "//");
  // A marker keeps the whole file in view.
  EXPECT_EQ(Scan("<html>\n" + text + "sh.RegWrite k, 1\n").keyword_trail.view(), "0D");
}

TEST_F(ScriptScannerTest, HugeLinesAndOddBytesEndTheScan) {
  const std::size_t kMiB = 1 << 20;
  struct Case {
    std::string text;
    const char* trail;
  } cases[] = {
      {"<html>\n" + std::string(4 * kMiB, ' ') + "sh.RegWrite k, 1", "0D"},
      {"<html>\n" + std::string(4 * kMiB, '\0') + "sh.RegWrite k, 1", "0D"},
      {"<html>\n" + std::string(kMiB, 'a') + "\nsh.RegWrite k, 1", "0D"},
      {std::string(kMiB, '\xFF') + "\nsh.RegWrite k, 1", "0D"},  // no kept byte: nothing counted
      {"#@~^AAAAAA==" + std::string(kMiB, '@'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).keyword_trail.view(), c.trail) << c.text.substr(0, 20);
}

TEST_F(ScriptScannerTest, MissingFileGivesNothing) {
  std::string path = (dir_ / "absent.vbs").string();
  ScriptScan scan;
  EXPECT_FALSE(ScanScriptPath(path, &scan));
  EXPECT_EQ(ScriptSearchText(path).view(), "");
}


// --- The lookup in virscan.wsm -------------------------------------------

// The scanner on a file as the pipeline opens it, named from the
// directory's signature set.
class ScriptLookupTest : public testing_support::SigDirTest {
 protected:
  Str255 Scan(const std::string& path, bool heuristics) {
    ByteFile file;
    EXPECT_TRUE(OpenForRead(&file, path)) << path;
    testing_support::SetNames names(set_);
    Str255 verdict = ScanScriptFile(file, heuristics, names);
    EXPECT_EQ(names.fatal, SigFatal::kNone);
    return verdict;
  }
};

const char kWormLike[] =
    "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
    "fso.CopyFile WScript.ScriptFullName, \"x.vbs\"\r\n"
    "Set sh = WScript.CreateObject(\"WScript.Shell\")\r\n"
    "sh.RegWrite \"HKCU\\x\", 1\r\n";

TEST_F(ScriptLookupTest, SignatureNamesTheSampleAndAnEditedCopy) {
  std::string sample = Write("sample.vbs", kWormLike);
  std::string edited_text = kWormLike;
  // A line hash keeps only the last 16 of its 24 characters in its 4 digits.
  edited_text.replace(edited_text.find("Set sh ="), 8, "Set shl =");
  std::string edited = Write("edited.vbs", edited_text);
  Str255 key = ScriptSearchText(sample);
  ASSERT_EQ(key.view().substr(0, 20), "10114801161E10150D//");
  ASSERT_NE(ScriptSearchText(edited).view(), key.view());
  Write("varnox.wsm", testing_support::SigFile({{key.str(), "VBS.LoveLetter.T"}}));
  Load();
  // The size of the file decorates this family.
  EXPECT_EQ(Scan(sample, false).view(),
            "VBS.LoveLetter.T/" + std::to_string(std::filesystem::file_size(sample)));
  EXPECT_EQ(Scan(edited, false).view(),
            "VBS.LoveLetter.T (modified)/" + std::to_string(std::filesystem::file_size(edited)));
}

TEST_F(ScriptLookupTest, HighScoreWithoutSignatureUnderHeuristicsOnly) {
  std::string text = "<html>\n";
  for (int i = 0; i < 7; ++i) text += "function(a){}\n";  // 7 x 20
  text += "sh.RegWrite k, 1\nsh.RegWrite k, 2\nsh.RegWrite k, 3\n";  // 3 x 3
  std::string path = Write("page.htm", text);
  ScriptScan scan;
  ASSERT_TRUE(ScanScriptPath(path, &scan));
  ASSERT_EQ(scan.score, 151);
  Write("varnox.wsm", testing_support::SigFile({{"01//FFFF", "Other"}}));
  Load();
  EXPECT_EQ(Scan(path, true).view(), "VBS.Unknown.R151");
  EXPECT_EQ(Scan(path, false).view(), "");
}

}  // namespace
}  // namespace varnox
