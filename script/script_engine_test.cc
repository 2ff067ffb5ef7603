// The script scanner's span-wise line reader against a plain byte-by-byte
// reader: single lines, whole sources line by line, and whole scans, on
// sources cut into small blocks.
#include "script/script_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "script/line_reader_test_support.h"
#include "script/scan_compare_test_support.h"
#include "script/script_encoder.h"

namespace varnox {
namespace {

using testing_support::BlockByteSource;
using testing_support::ExpectSameScan;
using testing_support::ReferenceReadLine;

struct LineRead {
  std::string text;
  std::uint32_t bytes;
};

LineRead ReadOne(std::string_view bytes, bool encoded = false) {
  MemoryByteSource source(bytes.data(), bytes.size());
  ScriptDecoder decoder;
  Str255 line;
  std::uint32_t count = 12345;
  ReadScriptLineText(source, encoded ? &decoder : nullptr, line, count);
  return {line.str(), count};
}

struct LineCase {
  const char* what;
  std::string bytes;
  std::string text;
  std::uint32_t count;
};

TEST(ReadScriptLineText, OneLine) {
  const std::string long_run(300, 'a');
  const LineCase cases[] = {
      {"upper-cased, blanks and controls dropped", "Set x = 1\tok\r\nnext", "SETX=1OK", 13},
      {"a lone CR ends the line", "ab\rcd", "AB", 3},
      {"the LF of CR LF is the next line", "\nab", "", 1},
      {"the end of the source ends the line", "abc", "ABC", 3},
      {"nothing left", "", "", 0},
      {"127 and 128 kept, 129 (its upper case 154) and 255 dropped",
       "\x7f\x80\x81\xff\x84z", "\x7f\x80Z", 6},
      {"cut at the first apostrophe", "x = 1 ' note 'two'\n", "X=1", 19},
      {"255 characters stop the line right after the last one", long_run + "\n",
       std::string(255, 'A'), 255},
      {"dropped bytes do not fill the line", std::string(20, ' ') + "ab" + std::string(300, '\0') + "\r",
       "AB", 323},
  };
  for (const LineCase& c : cases) {
    LineRead got = ReadOne(c.bytes);
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.bytes, c.count) << c.what;
  }
}

TEST(ReadScriptLineText, ApostropheBeyondTheCutStillFillsTheLine) {
  // The line is cut after the 255 characters are read, so the reading stops
  // at the 255th character even though the text keeps only 3.
  std::string bytes = "ab'" + std::string(400, 'c');
  LineRead got = ReadOne(bytes);
  EXPECT_EQ(got.text, "AB");
  EXPECT_EQ(got.bytes, 255u);
}

TEST(ReadScriptLineText, EncodedLineEndsAtADecodedLineEnd) {
  // "@#" and "@&" decode to CR and LF; as plain text they are characters.
  EXPECT_EQ(ReadOne("ab@#cd", true).bytes, 4u);
  EXPECT_EQ(ReadOne("x@&y", true).bytes, 3u);
  EXPECT_EQ(ReadOne("@\ny", true).bytes, 2u);  // an escaped LF is an LF
  EXPECT_EQ(ReadOne("@", true).bytes, 1u);     // an escape pair cut off by the end
  EXPECT_EQ(ReadOne("@", true).text, "");
  LineRead plain = ReadOne("ab@#cd");
  EXPECT_EQ(plain.text, "AB@#CD");
  EXPECT_EQ(plain.bytes, 6u);
}

// Inputs that go wherever the reader has a case of its own.
class Inputs {
 public:
  explicit Inputs(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) { return random_() % n; }

  // Random bytes of any value.
  std::string Binary(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random_() & 0xFF);
    return s;
  }

  // Text pieces: words, line-end runs, apostrophes, the bytes at the edges
  // of the kept range, long runs of kept and of dropped bytes, and words the
  // scanner acts on.
  std::string Text(std::size_t pieces) {
    static const char* const kWords[] = {
        "set", "x", "=", "CreateObject(\"Scripting.FileSystemObject\")", "<html>", "<body>",
        "Execute", "Function", "Execute dec(\"", "function dec(", "ifasc(", "chr(asc(mid(",
        "elseif", "chr", "document.write", "000000000000000", "szbinary", "GET ", "/default.ida",
        "'", "''", "@", "@#", "@&", "@!", "@*", "@$", "#@~^"};
    static const char kEdges[] = {0, 9, 31, 32, 33, 39, 64, 96, 97, 122, 123, 126, 127,
                                  static_cast<char>(128), static_cast<char>(129),
                                  static_cast<char>(132), static_cast<char>(148),
                                  static_cast<char>(154), static_cast<char>(255)};
    std::string s;
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (Below(8)) {
        case 0:
        case 1:
          s += kWords[Below(std::size(kWords))];
          break;
        case 2:
          for (std::size_t k = 1 + Below(4); k != 0; --k) s += "\r\n"[Below(2)];
          break;
        case 3:
          s += kEdges[Below(std::size(kEdges))];
          break;
        case 4:
          s.append(240 + Below(40), static_cast<char>('a' + Below(26)));
          break;
        case 5:
          s.append(Below(300), "\0 \x81\xff"[Below(4)]);
          break;
        case 6:
          s += Binary(1 + Below(12));
          break;
        default:
          s += ' ';
          break;
      }
    }
    return s;
  }

  // Script Encoder output in shape: the header, then a body that is mostly
  // escape pairs, line ends and random bytes.
  std::string Encoded(std::size_t pieces) {
    std::string s = "#@~^AAAAAA==";
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (Below(4)) {
        case 0:
          s += '@';
          s += "#&!*$@x"[Below(7)];
          break;
        case 1:
          s += "\r\n"[Below(2)];
          break;
        default:
          s += Binary(1 + Below(20));
          break;
      }
    }
    return s;
  }

  // One input of any of the kinds.
  std::string Any() {
    switch (Below(6)) {
      case 0:
        return Binary(Below(4000));
      case 1:
        return Encoded(Below(400));
      case 2:
        return "GET /default.ida?" + Text(Below(200));
      case 3:
        return "MSFT" + std::string(1012, ' ') + Text(Below(200));
      default:
        return Text(Below(400));
    }
  }

 private:
  std::mt19937 random_;
};

// Reads the whole source line by line with both readers and compares each
// line, its byte count, and where each source stands afterwards.
void CompareLineByLine(const std::string& bytes, bool encoded, std::size_t max_block,
                       std::uint32_t seed) {
  MemoryByteSource reference_source(bytes.data(), bytes.size());
  BlockByteSource source(bytes, max_block, seed);
  ScriptDecoder reference_decoder, decoder;
  for (int line_number = 0;; ++line_number) {
    SCOPED_TRACE(::testing::Message() << "line " << line_number);
    bool at_end = reference_source.AtEnd();
    ASSERT_EQ(source.AtEnd(), at_end);
    if (at_end) break;
    Str255 expected, line;
    std::uint32_t expected_bytes = 0, line_bytes = 0;
    ReferenceReadLine(reference_source, encoded ? &reference_decoder : nullptr, expected,
                      expected_bytes);
    ReadScriptLineText(source, encoded ? &decoder : nullptr, line, line_bytes);
    ASSERT_EQ(line.view(), expected.view());
    ASSERT_EQ(line_bytes, expected_bytes);
    ASSERT_EQ(decoder.position(), reference_decoder.position());
  }
}

TEST(ScriptLineReaderDifferential, LineByLineOnRandomInputs) {
  Inputs inputs(1);
  for (int round = 0; round < 600; ++round) {
    std::string bytes = inputs.Any();
    bool encoded = round % 3 == 0;
    // Blocks of 1 to 7 bytes, and blocks long enough for whole words.
    std::size_t max_block = round % 2 == 0 ? 7 : 1 + inputs.Below(100);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size()
                                      << " bytes, blocks up to " << max_block);
    CompareLineByLine(bytes, encoded, max_block, static_cast<std::uint32_t>(round));
    if (HasFatalFailure()) return;
  }
}

TEST(ScriptLineReaderDifferential, WholeScansOnRandomInputs) {
  Inputs inputs(2);
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = inputs.Any();
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
    MemoryByteSource reference_source(bytes.data(), bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference_source, ReferenceReadLine);
    MemoryByteSource memory(bytes.data(), bytes.size());
    ExpectSameScan(ScanScriptSource(memory), expected);
    BlockByteSource small_blocks(bytes, 7, static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(small_blocks), expected);
    BlockByteSource large_blocks(bytes, 1 + inputs.Below(200), static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(large_blocks), expected);
    if (HasFailure()) return;
  }
}

// Binary files past the point where the scanner gives up on text: lines of
// dropped bytes only are blank and do not count, so such a file is read
// to its end, one long line after another.
TEST(ScriptLineReaderDifferential, LongBinaryWithoutKeptBytes) {
  Inputs inputs(3);
  for (int round = 0; round < 20; ++round) {
    std::string bytes = inputs.Binary(20000 + inputs.Below(20000));
    for (char& c : bytes) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b > 32 && b <= 128 && inputs.Below(200) != 0) c = static_cast<char>(b + 128);
    }
    SCOPED_TRACE(::testing::Message() << "round " << round);
    CompareLineByLine(bytes, false, 1 + inputs.Below(20000), static_cast<std::uint32_t>(round));
    MemoryByteSource reference_source(bytes.data(), bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference_source, ReferenceReadLine);
    BlockByteSource source(bytes, 7, static_cast<std::uint32_t>(round));
    ExpectSameScan(ScanScriptSource(source), expected);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace varnox
