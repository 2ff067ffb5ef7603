// The filtered line searches of the script engines against plain searches:
// single lines, whole VBS/HTML/JS scans and whole IRC/batch scans, on random
// binary bytes and on near-script text with keywords planted everywhere.
#include "script/line_pairs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_file.h"
#include "script/irc_scanner.h"
#include "script/line_reader_test_support.h"
#include "script/scan_compare_test_support.h"
#include "script/script_engine.h"
#include "script/script_keywords.h"
#include "script/script_skim.h"
#include "testing/test_support.h"
#include "text/text.h"

namespace varnox {
namespace {

using testing_support::BlockByteSource;
using testing_support::ExpectSameIrcState;
using testing_support::ExpectSameScan;
using testing_support::ReferenceReadLine;

// Every text the two engines search a line for through the filters, in the
// normalised form of their lines.
std::vector<std::string> SearchedTexts() {
  std::vector<std::string> texts = {
      // script engine markers and small rules
      "<BODY>", "IMPORTJAVA", "SCRIPTLANGUAGE", "SCRIPTLETTYPELIB", "ACTIVEXCOMPONENT", "<HTML>",
      "OBJECTCLASSID", "CTTYNUL", "OBJECTIDSCRCLASSID", "CREATEOBJECT", "WRITE", "IFRAME",
      "DOCTYPEHTMLPUBLIC", "000000000000000", "SZBINARY",
      // IRC header search
      "ON1TEXT", "ON1START", "[LEVELS]", "COPY/Y%0C\\", "COPY%0C\\", "[CTCP_OWNED]", "@ECHOOFF",
      "COPYC\\MIRC\\DOWNLOAD", "[SCRIPT]"};
  for (const ScriptKeyword& k : ScriptKeywordTable) texts.emplace_back(k.text);
  return texts;
}

class Inputs {
 public:
  explicit Inputs(std::uint32_t seed) : random_(seed), texts_(SearchedTexts()) {}

  std::size_t Below(std::size_t n) { return random_() % n; }

  std::string Binary(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random_());
    return s;
  }

  // A searched text as a file might hold it: any case, bytes that both
  // engines drop from a line strewn in, sometimes one byte short or with one
  // byte changed, so that near misses pass the byte set.
  std::string Planted() {
    std::string text = texts_[Below(texts_.size())];
    switch (Below(6)) {
      case 0:
        text.pop_back();
        break;
      case 1:
        text[Below(text.size())] = static_cast<char>(33 + Below(94));
        break;
      default:
        break;
    }
    static const char kDropped[] = {0, 9, ' ', static_cast<char>(200), static_cast<char>(255)};
    std::string s;
    for (char c : text) {
      if (c >= 'A' && c <= 'Z' && Below(2) == 0) c = static_cast<char>(c + 32);
      s += c;
      if (Below(6) == 0) s += kDropped[Below(std::size(kDropped))];
    }
    return s;
  }

  // Random binary bytes with planted texts at line starts, line ends and
  // anywhere between, for near-script input also many short lines.
  std::string Mixed(std::size_t pieces, bool near_script) {
    std::string s;
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (Below(near_script ? 5 : 8)) {
        case 0:
          s += "\r\n"[Below(2)];
          s += Planted();
          break;
        case 1:
          s += Planted();
          s += "\r\n"[Below(2)];
          break;
        case 2:
          s += Planted();
          break;
        case 3:
          s.append(1 + Below(300), static_cast<char>('A' + Below(26)));
          break;
        default:
          s += Binary(near_script ? Below(40) : Below(600));
          break;
      }
    }
    return s;
  }

  // One input: plain random bytes as a binary file holds them, or a mixture.
  std::string Any() {
    switch (Below(4)) {
      case 0:
        return Binary(Below(9000));
      case 1:
        return Mixed(Below(60), false);
      default:
        return Mixed(Below(200), true);
    }
  }

  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::mt19937 random_;
  std::vector<std::string> texts_;
};

// Lines cut out of the inputs: every searched text, and near misses of it,
// gives through the filters the position a plain search gives.
TEST(PairIndexedLine, FindsWhatAPlainSearchFinds) {
  Inputs inputs(11);
  std::vector<LineNeedle> needles;
  for (const std::string& t : inputs.texts())
    needles.emplace_back(t, CharSet::Of(t), PairSet::Of(t));
  // A needle of one byte has no pairs and is searched whenever its byte is there.
  needles.emplace_back("'", CharSet::Of("'"), PairSet::Of("'"));
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = inputs.Mixed(1 + inputs.Below(6), round % 2 == 0);
    // Lines as the engines make them: kept bytes upper-cased, up to 255.
    Str255 line;
    for (char c : bytes) {
      unsigned char b = UpCaseChar(static_cast<unsigned char>(c));
      if (b >= 33 && b <= 128) line += static_cast<char>(b);
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << line.view());
    PairIndexedLine indexed(line);
    for (const LineNeedle& n : needles) {
      std::size_t expected = line.Pos(n.text);
      ASSERT_EQ(indexed.Pos(n), expected) << n.text;
      found += expected != 0;
    }
  }
  // The planted texts are found often enough for the comparison to mean something.
  EXPECT_GT(found, 5000);
}

// The whole VBS/HTML/JS scan with the filtered searches and the span-wise
// reader, on blocks of any size, against the plain reader with plain
// searches.
TEST(PairIndexedLine, ScriptScansMatchPlainSearches) {
  Inputs inputs(12);
  int keyed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = inputs.Any();
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    MemoryByteSource reference(bytes.data(), bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference, ReferenceReadLine, true);
    MemoryByteSource memory(bytes.data(), bytes.size());
    ExpectSameScan(ScanScriptSource(memory), expected);
    BlockByteSource blocks(bytes, 1 + inputs.Below(300), static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(blocks), expected);
    keyed += expected.keyword_trail.size() >= 3;
    if (HasFailure()) return;
  }
  EXPECT_GT(keyed, 300);
}

// The IRC/batch header search through the filters against plain searches:
// the whole state at the end of the scan.
TEST(PairIndexedLine, IrcScansMatchPlainSearches) {
  Inputs inputs(13);
  int headers = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = inputs.Any();
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    IrcInput plain_in(data, bytes.size());
    IrcScanState expected = ScanIrcInput(plain_in, true);
    IrcInput in(data, bytes.size());
    ExpectSameIrcState(ScanIrcInput(in), expected);
    headers += !expected.key.empty() || !expected.name.empty() || expected.batch_marks != 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(headers, 100);
}

// Binary bytes as a skim passes over them: few that a line keeps, so that
// the skim would prove the file clean but for the text planted.
std::string DroppedBytes(std::mt19937& random, std::size_t n) {
  static const char kDropped[] = {0, 9, ' ', 1, static_cast<char>(200), static_cast<char>(255)};
  std::string s(n, '\0');
  for (char& c : s)
    c = random() % 20 == 0 ? static_cast<char>('A' + random() % 26) : kDropped[random() % 6];
  return s;
}

// With dropped bytes between its bytes, in any case.
std::string Strewn(std::mt19937& random, std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z' && random() % 2 == 0) c = static_cast<char>(c + 32);
    s += c;
    if (random() % 3 == 0) s += static_cast<char>("\x01\t \xC8"[random() % 4]);
  }
  return s;
}

// A planted text at every kind of edge the skim must see across: the start
// and the end of the file, next to a line end, across a block of the
// source, after 256 lines and beyond the first 2400 bytes of blank lines.
// The scan finds it, as a plain one does.
TEST(Skim, ScriptTextsPlantedAtEdgesAreFound) {
  std::mt19937 random(15);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    const ScriptKeyword& k = ScriptKeywordTable[random() % std::size(ScriptKeywordTable)];
    // Long enough for the keywords to be searched.
    std::string planted = "XXXXXX" + Strewn(random, k.text) + "ZZZZZ";
    std::string bytes;
    std::size_t block = 1 + random() % 64;
    switch (round % 6) {
      case 0:
        bytes = planted + DroppedBytes(random, random() % 3000);
        break;
      case 1:
        bytes = DroppedBytes(random, random() % 3000) + planted;
        break;
      case 2:
        bytes = DroppedBytes(random, random() % 1000) + "\r\n"[random() % 2] + planted +
                "\r\n"[random() % 2] + DroppedBytes(random, random() % 1000);
        break;
      case 3: {
        // Its first byte the last one of a block.
        bytes = DroppedBytes(random, block * (1 + random() % 20) - 1) + planted;
        break;
      }
      case 4:
        // Blank lines: none counts, none ends the scan.
        for (int i = 0; i < 256 + static_cast<int>(random() % 300); ++i)
          bytes += std::string(1 + random() % 30, '\x01') + '\n';
        bytes += planted;
        break;
      default:
        bytes = std::string(4000 + random() % 4000, '\n') + planted;
        break;
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << k.text << ", "
                                      << bytes.size() << " bytes, blocks of " << block);
    MemoryByteSource reference(bytes.data(), bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference, ReferenceReadLine, true);
    ASSERT_FALSE(expected.keyword_trail.empty());
    MemoryByteSource memory(bytes.data(), bytes.size());
    ExpectSameScan(ScanScriptSource(memory), expected);
    BlockByteSource blocks(bytes, block, static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(blocks), expected);
    found += !expected.keyword_trail.empty();
    if (HasFailure()) return;
  }
  EXPECT_EQ(found, 400);
}

// The header markers of the IRC/batch scanner the same way: after any
// number of "[...]" lines (which do not count, so the search goes on)
// across the blocks of the input, across 256 lines, as the last line, and
// strewn with the bytes its lines drop; in memory, in a file and through a
// descriptor (which cannot be read twice).
TEST(Skim, IrcMarkersPlantedAtEdgesAreFound) {
  std::mt19937 random(16);
  testing::TempDir dir;
  const std::string markers[] = {"ON1TEXT", "ON1START", "[LEVELS]", "COPY/Y%0C\\", "COPY%0C\\",
                                 "[CTCP_OWNED]", "@ECHOOFF", "CTTYNUL", "[SCRIPT]"};
  for (int round = 0; round < 120; ++round) {
    const std::string& marker = markers[round % std::size(markers)];
    std::string planted;
    for (char c : marker) {
      planted += c >= 'A' && c <= 'Z' && random() % 2 == 0 ? static_cast<char>(c + 32) : c;
      if (random() % 3 == 0) planted += "+.{}:\x01\xC8 "[random() % 8];
    }
    std::string bytes;
    int lines = round % 3 == 0 ? static_cast<int>(random() % 20)
                               : 250 + static_cast<int>(random() % 5000);
    for (int i = 0; i < lines; ++i) bytes += "[" + DroppedBytes(random, random() % 8) + "]\n";
    bytes += planted;
    if (round % 2 == 0) bytes += "\n" + DroppedBytes(random, random() % 500);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << marker << " after "
                                      << lines << " lines, " << bytes.size() << " bytes");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    IrcInput plain_in(data, bytes.size());
    IrcScanState expected = ScanIrcInput(plain_in, true);
    // Found: the marker line became the header, or the header line itself.
    ASSERT_TRUE(expected.line == "[SCRIPT]" || expected.batch_marks != 0 || !expected.key.empty() ||
                round % 2 == 0);
    IrcInput memory(data, bytes.size());
    ExpectSameIrcState(ScanIrcInput(memory), expected);

    std::string path = dir.Write("planted.mrc", bytes);
    ByteFile file;
    ASSERT_TRUE(OpenForRead(&file, path));
    IrcInput from_file(file);
    ExpectSameIrcState(ScanIrcInput(from_file), expected);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
      IrcInput from_fd(fd);
      ExpectSameIrcState(ScanIrcInput(from_fd), expected);
    }
    ::close(fd);
    if (HasFailure()) return;
  }
}

// Counts the times it is moved: a scan that reads its source once moves
// it once (past the magic bytes, to 0).
class SeekCountingSource : public BlockByteSource {
 public:
  using BlockByteSource::BlockByteSource;
  void Seek(std::uint64_t offset) override {
    ++seeks;
    BlockByteSource::Seek(offset);
  }
  int seeks = 0;
};

// Inputs the skim confirms: no searched text, but every kind of line its
// lean pass must cut and count as the line reader does: lines that fill up
// (runs of kept bytes past 255, ending in any byte of a 64-byte step), CR,
// LF and CR LF ends, lines of dropped bytes only, lines that begin with an
// apostrophe (blank once cut) or hold one later, "EXECUTE" and "FUNCTION"
// lines and keywords that end a full line now and then, and passes that
// end past 2400 bytes. Read from memory
// and in blocks of any size, the scan gives what a plain scan gives, and
// most inputs are read once.
TEST(Skim, LinesTheSkimCountsAreThoseOfAPlainScan) {
  std::mt19937 random(19);
  auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string pieces[] = {"\r", "\n", "\r\n", "'", "EXECUTE", "FUNCTION", "\x01\x02\t ",
                                std::string(1, '\0'), "\xC8\xFF\x80"};
  int once = 0, full = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = round % 5 == 0 ? "MSFT" : "";
    const std::size_t parts = 1 + below(round % 3 == 0 ? 400 : 40);
    for (std::size_t k = 0; k < parts; ++k) {
      switch (below(6)) {
        case 0:
          bytes.append(1 + below(600), "xyzq"[below(4)]);
          ++full;
          break;
        case 1:
          bytes += pieces[below(3)];
          // Now and then a keyword that ends a full line, which the pass
          // must see although the line ends on its last byte.
          if (below(40) == 0) {
            const std::string_view k = ScriptKeywordTable[below(std::size(ScriptKeywordTable))].text;
            bytes += "\n" + std::string(Str255::kMax - k.size(), 'x') + std::string(k) + "yy";
          }
          break;
        case 2:
          if (below(30) == 0) bytes += pieces[3 + below(3)];
          else bytes += pieces[3];
          break;
        default:
          for (std::size_t j = below(80); j != 0; --j)
            bytes += below(3) == 0 ? pieces[6 + below(3)] : std::string(1, "ab1\"#-"[below(7)]);
          break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    MemoryByteSource reference(bytes.data(), bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference, ReferenceReadLine, true);
    MemoryByteSource memory(bytes.data(), bytes.size());
    ExpectSameScan(ScanScriptSource(memory), expected);
    SeekCountingSource blocks(bytes, 1 + below(200), static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(blocks), expected);
    once += blocks.seeks == 1;
    // The skim alone: where it confirms, its result is the plain scan's.
    MemoryByteSource skim_source(bytes.data(), bytes.size());
    ScriptScan skimmed;
    if (SkimScriptText(skim_source, ScriptHeadGrams(), &skimmed) == TextSkim::kConfirmed) {
      ExpectSameScan(skimmed, expected);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(once, 2000);
  EXPECT_GT(full, 1000);
}

// The IRC/batch header search's skim on inputs without a marker but with
// every kind of line it must count as the search does: "[...]" lines and
// blank ones (which set the count back), numbered blank script lines
// ("n12="), lines past 255 kept bytes and past 3000 bytes, the dropped
// separators and CRs, runs of more than 16 lines, and a marker now and
// then. Wherever the skim confirms, its state is the plain search's;
// whole scans, from memory and from a file with holes, agree too.
TEST(Skim, IrcLinesTheSkimCountsAreThoseOfAPlainSearch) {
  std::mt19937 random(23);
  testing::TempDir dir;
  auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string pieces[] = {"\n", "\r\n", "[x]", "n12=", "N=", "+.{}:", "\x01\t \xC8",
                                std::string(1, '\0'), "[SCRIPT]", "ab=", "N"};
  int confirmed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    const std::size_t parts = 1 + below(round % 3 == 0 ? 200 : 30);
    for (std::size_t k = 0; k < parts; ++k) {
      switch (below(6)) {
        case 0:
          bytes.append(1 + below(round % 4 == 0 ? 3500 : 400), "xyq="[below(4)]);
          break;
        case 1:
          bytes += pieces[below(2)];
          break;
        case 2: {
          const std::size_t piece = 2 + below(std::size(pieces) - 2);
          if (piece != 8 || below(20) == 0) bytes += pieces[piece];
          break;
        }
        case 3:
          // A line of 3000 bytes with its LF goes on; one of 3001 ends the search.
          if (below(10) == 0) bytes += "\n" + std::string(2999 + below(2), 'x') + "\n";
          break;
        default:
          bytes += pieces[below(2)] + pieces[2 + below(3)];
          break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    IrcInput plain_in(data, bytes.size());
    const IrcScanState expected = ScanIrcInput(plain_in, true);
    IrcInput skim_in(data, bytes.size());
    IrcScanState skimmed;
    if (SkimIrcHeader(skim_in, IrcHeaderGrams(), &skimmed) == TextSkim::kConfirmed) {
      ++confirmed;
      ExpectSameIrcState(skimmed, expected);
    }
    IrcInput memory(data, bytes.size());
    ExpectSameIrcState(ScanIrcInput(memory), expected);
    if (round % 20 == 0) {
      // Holes between the lines, which the skim counts without reading.
      std::string path = dir.path() + "/sparse.mrc";
      int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      const off_t hole = 1 << 20;
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), hole), static_cast<ssize_t>(bytes.size()));
      ASSERT_EQ(::ftruncate(fd, hole + static_cast<off_t>(bytes.size())), 0);
      ::close(fd);
      std::string sparse_bytes = std::string(hole, '\0') + bytes;
      IrcInput sparse_plain(reinterpret_cast<const std::uint8_t*>(sparse_bytes.data()),
                            sparse_bytes.size());
      const IrcScanState sparse_expected = ScanIrcInput(sparse_plain, true);
      ByteFile file;
      ASSERT_TRUE(OpenForRead(&file, path));
      IrcInput from_file(file);
      ExpectSameIrcState(ScanIrcInput(from_file), sparse_expected);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(confirmed, 2000);
}

// Random binary files, as a tree of programs holds them, are proved clean
// by the skim and read once; a script is read a second time and searched.
TEST(Skim, BinaryFilesAreReadOnceScriptsTwice) {
  std::mt19937 random(17);
  int once = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bytes(200 + random() % 8800, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (bytes.compare(0, 4, "GET ") == 0) continue;
    SeekCountingSource source(bytes, 4096, static_cast<std::uint32_t>(round));
    ScanScriptSource(source);
    once += source.seeks == 1;
  }
  EXPECT_GT(once, 190);

  std::string script = "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n";
  SeekCountingSource source(script, 4096, 1);
  ScriptScan scan = ScanScriptSource(source);
  EXPECT_FALSE(scan.keyword_trail.empty());
  EXPECT_EQ(source.seeks, 3);
}

}  // namespace
}  // namespace varnox
