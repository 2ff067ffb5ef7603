// The filtered line searches of the script engines against plain searches:
// single lines, whole VBS/HTML/JS scans and whole IRC/batch scans, on random
// binary bytes and on near-script text with keywords planted everywhere.
#include "script/line_pairs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/irc_scanner.h"
#include "script/line_reader_test_support.h"
#include "script/scan_compare_test_support.h"
#include "script/script_engine.h"
#include "script/script_keywords.h"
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

}  // namespace
}  // namespace varnox
