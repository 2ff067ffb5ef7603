// The VBS/HTML/JS scanner: keyword table, line hashes, scores and the search text.
#include "script/script_engine.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/char_set.h"
#include "text/text.h"
#include "script/kept_bytes.h"
#include "script/line_grams.h"
#include "script/line_pairs.h"
#include "script/script_encoder.h"
#include "script/script_keywords.h"
#include "script/script_skim.h"

namespace varnox {
namespace {

constexpr LineNeedle kBodyMarkers[] = {
    "<BODY>", "IMPORTJAVA", "SCRIPTLANGUAGE", "SCRIPTLETTYPELIB", "ACTIVEXCOMPONENT", "<HTML>"};
constexpr LineNeedle kObjectMarkers[] = {
    "OBJECTCLASSID", "CTTYNUL", "OBJECTIDSCRCLASSID", "CREATEOBJECT"};
constexpr LineNeedle kWrite = "WRITE";
constexpr LineNeedle kIframe = "IFRAME";
constexpr LineNeedle kDoctype = "DOCTYPEHTMLPUBLIC";
constexpr LineNeedle kZeros = "000000000000000";
constexpr LineNeedle kSzBinary = "SZBINARY";

// Every text EvaluateHeadWith searches a line for, by four of its bytes
// (GramSkim).
constexpr GramSet kHeadGrams = [] {
  constexpr std::size_t kCount =
      std::size(kBodyMarkers) + std::size(kObjectMarkers) + 5 + std::size(ScriptKeywordTable);
  std::array<TextGram, kCount> runs{};
  std::size_t i = 0;
  for (const LineNeedle& n : kBodyMarkers) runs[i++] = TextGram::Of(n.text);
  for (const LineNeedle& n : kObjectMarkers) runs[i++] = TextGram::Of(n.text);
  for (const LineNeedle* n : {&kWrite, &kIframe, &kDoctype, &kZeros, &kSzBinary})
    runs[i++] = TextGram::Of(n->text);
  for (const ScriptKeyword& k : ScriptKeywordTable) runs[i++] = TextGram::Of(k.text);
  return GramSet::Of(runs);
}();

template <class Index>
bool ContainsAny(Index& line, const LineNeedle* first, const LineNeedle* last) {
  for (; first != last; ++first)
    if (line.Contains(*first)) return true;
  return false;
}

// Keyword rows as bits: bit b of word w stands for table row 64 * w + b.
using KeywordRows = std::array<std::uint64_t, 2>;
constexpr std::size_t kKeywordCount = std::size(ScriptKeywordTable);
static_assert(kKeywordCount > 64 && kKeywordCount <= 128, "the keyword rows fill two words");

constexpr KeywordRows AllKeywordRows() {
  return {~std::uint64_t{0}, (std::uint64_t{1} << (kKeywordCount - 64)) - 1};
}

// For every byte value the rows of the keywords that hold it, and the set
// of the byte values that any keyword holds.
struct KeywordHolders {
  KeywordRows rows[256] = {};
  CharSet bytes;
};
constexpr KeywordHolders kKeywordHolders = [] {
  KeywordHolders h;
  for (std::size_t i = 0; i < kKeywordCount; ++i)
    for (char ch : ScriptKeywordTable[i].text) {
      unsigned char c = static_cast<unsigned char>(ch);
      h.rows[c][i / 64] |= std::uint64_t{1} << (i % 64);
      h.bytes.Add(c);
    }
  return h;
}();

// The rows of the keywords whose every byte is in chars: the keywords that
// chars.Covers lets through, found from the keyword bytes the line lacks
// instead of one test per keyword. A keyword is out when one of its bytes
// is missing from the line.
KeywordRows KeywordsCoveredBy(const CharSet& chars) {
  std::uint64_t out0 = 0, out1 = 0;
  for (int w = 0; w < 4; ++w)
    for (std::uint64_t m = kKeywordHolders.bytes.bits[w] & ~chars.bits[w]; m != 0; m &= m - 1) {
      const KeywordRows& rows = kKeywordHolders.rows[64 * w + std::countr_zero(m)];
      out0 |= rows[0];
      out1 |= rows[1];
    }
  KeywordRows all = AllKeywordRows();
  return {all[0] & ~out0, all[1] & ~out1};
}

// A line whose evaluation stopped to read the next line first. Neither kind
// needs its own text back: the line is rebuilt from a fixed prefix and the
// line read ahead.
enum class Waiting : std::uint8_t {
  kExecute,   // "EXECUTE" line under 10 characters: prefix + next line
  kFunction,  // exactly "FUNCTION": prefix + next non-empty line
};

// What each byte of a line becomes: its upper case when that lies in
// 33..128, else 0, which drops it. The line ends are tested before a byte is
// mapped.
constexpr std::array<unsigned char, 256> kLineChars = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    unsigned char c = UpCaseChar(static_cast<unsigned char>(b));
    t[b] = c >= 33 && c <= 128 ? c : 0;
  }
  return t;
}();

// True when one of the eight bytes of word is CR or LF. The xor turns such
// a byte into zero, and (v - 0x0101..) & ~v & 0x8080.. is non-zero exactly
// when v has a zero byte, in either byte order.
constexpr bool HasLineEnd(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t cr = word ^ (kOnes * '\r');
  std::uint64_t lf = word ^ (kOnes * '\n');
  return ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs) != 0;
}

// True when one of the eight bytes of word is kept, that is lies in
// 33..128 (upper-casing moves no byte into that range or out of it). Per
// byte: below 128 the low seven bits plus 95 reach bit 7 from 33 on; 128
// itself is the one byte with bit 7 set and no low bits. No sum carries
// into the next byte.
constexpr bool HasKeptByte(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t low = word & kLow7;
  std::uint64_t from_33 = (low + 0x5F5F5F5F5F5F5F5Fu) & ~word;
  std::uint64_t is_128 = ~(low + kLow7) & word;
  return ((from_33 | is_128) & kHighs) != 0;
}

// Both word tests give for every byte value at every place what the table
// and the line-end test give for it alone, whatever the other bytes are.
constexpr bool WordTestsMatchTheBytes() {
  constexpr std::uint64_t kFillers[] = {0, 0x2020202020202020u, 0xFFFFFFFFFFFFFFFFu,
                                        0x8181818181818181u};
  for (std::uint64_t filler : kFillers)
    for (int place = 0; place < 8; ++place)
      for (int b = 0; b < 256; ++b) {
        std::uint64_t word = (filler & ~(std::uint64_t{0xFF} << (8 * place))) |
                             (static_cast<std::uint64_t>(b) << (8 * place));
        if (HasKeptByte(word) != (kLineChars[b] != 0)) return false;
        if (HasLineEnd(word) != (b == '\r' || b == '\n')) return false;
      }
  return true;
}
static_assert(WordTestsMatchTheBytes());

class ScriptReader {
 public:
  // With a skim, no line is searched: each goes into the skim instead
  // (GramSkim), and the scan is only good when the skim confirms it.
  ScriptReader(ScriptByteSource& source, ScriptScan& scan, ScriptLineReader read_line,
               bool plain_searches, GramSkim* skim = nullptr)
      : source_(source),
        scan_(scan),
        read_line_(read_line),
        plain_searches_(plain_searches),
        skim_(skim) {}

  // The whole file from its start.
  void Scan();

  // Reads the next line and evaluates it. A line that reads ahead has every
  // line it reads evaluated completely, itself included, before it goes on;
  // the waiting lines are kept on a stack, so chains of such lines take
  // neither call depth nor time beyond their length. Returns the line as it
  // stands after its evaluation.
  Str255 ReadScriptLine();

 private:
  Str255 ReadLineText();
  void EvaluateHead(const Str255& line);
  void HashLine(const Str255& line);
  template <class Index>
  void EvaluateHeadWith(const Str255& line);
  void EvaluateExecute(const Str255& line);
  void EvaluateTail(const Str255& line);

  void Push(Waiting w);
  Waiting Pop();

  void AddHashTo(Str255& trail) { trail += HexStr(line_hash_, 4); }
  std::int32_t ByteCount() const { return static_cast<std::int32_t>(byte_count_); }

  ScriptByteSource& source_;
  ScriptScan& scan_;
  ScriptLineReader read_line_;
  bool plain_searches_;  // PlainLine instead of PairIndexedLine, for the tests
  GramSkim* skim_;
  bool encoded_ = false;
  ScriptDecoder decoder_;
  std::uint32_t line_hash_ = 0;
  std::uint8_t last_keyword_ = 0;
  std::uint32_t byte_count_ = 0;  // signed 32-bit in effect, kept unsigned to wrap
  // Run-length stack of waiting lines, innermost last: a file of nothing
  // but "EXECUTE" lines waits in one entry.
  std::vector<std::pair<Waiting, std::uint64_t>> waiting_;
};

Str255 ScriptReader::ReadLineText() {
  Str255 line;
  std::uint32_t bytes = 0;
  read_line_(source_, encoded_ ? &decoder_ : nullptr, line, bytes);
  // Blank lines do not count towards the bytes read.
  if (!line.empty()) byte_count_ += bytes;
  return line;
}

// The hash is kept while skimming too: the EXECUTE and FUNCTION rules,
// which test the line itself, write it.
void ScriptReader::HashLine(const Str255& line) {
  std::string_view text = line.view().substr(0, 24);
  for (char c : text) line_hash_ = line_hash_ * 2 + static_cast<unsigned char>(c);
}

void ScriptReader::EvaluateHead(const Str255& line) {
  if (skim_ != nullptr) {
    HashLine(line);
    skim_->AddLine(line.view());
  } else if (plain_searches_) {
    EvaluateHeadWith<PlainLine>(line);
  } else {
    EvaluateHeadWith<PairIndexedLine>(line);
  }
}

// Hash, markers, keywords and the small score rules.
template <class Index>
void ScriptReader::EvaluateHeadWith(const Str255& line) {
  Index indexed(line);
  HashLine(line);

  // All three markers are tested in the first line that has any of them.
  if (!scan_.script_flag) {
    if (ContainsAny(indexed, std::begin(kBodyMarkers), std::end(kBodyMarkers)) ||
        indexed.Pos(kWrite) > 1 || indexed.Pos(kIframe) > 1) {
      scan_.script_flag = true;
      scan_.score += 2;
      scan_.tag_trail += "b";
      AddHashTo(scan_.tag_hash_trail);
    }
    if (indexed.Pos(kDoctype) > 1) {
      scan_.script_flag = true;
      scan_.score += 10;
    }
    if (ContainsAny(indexed, std::begin(kObjectMarkers), std::end(kObjectMarkers))) {
      scan_.script_flag = true;
      scan_.score += 3;
      scan_.tag_trail += "ci";
      AddHashTo(scan_.tag_hash_trail);
    }
  }

  if (line.size() > 10) {
    // Plainly every keyword is searched for, in table order; else only
    // those whose bytes all stand in the line, still in table order.
    KeywordRows rows = AllKeywordRows();
    if constexpr (std::is_same_v<Index, PairIndexedLine>) rows = KeywordsCoveredBy(indexed.chars());
    for (int w = 0; w < 2; ++w)
      for (std::uint64_t m = rows[w]; m != 0; m &= m - 1) {
        const ScriptKeyword& k = ScriptKeywordTable[64 * w + std::countr_zero(m)];
        if (!indexed.Contains(LineNeedle{k.text, k.chars, k.pairs})) continue;
      if (k.number != last_keyword_) scan_.keyword_trail += HexStr(k.number, 2);
      // Only a hit that follows new text writes a hash: the hash is 0 for
      // the second and later hits of one line.
      if (line_hash_ != 0) AddHashTo(scan_.hash_trail);
      line_hash_ = 0;
        last_keyword_ = k.number;
        scan_.score += k.weight;
      }
  }

  if (indexed.Pos(kZeros) > 5) scan_.score += 1;
  if (indexed.Contains(kSzBinary)) scan_.score += 1;
}

// A line beginning "EXECUTE": a call that hands a string to a decoder
// function, "EXECUTE" + name + "(" + '"'.
void ScriptReader::EvaluateExecute(const Str255& line) {
  std::size_t p = line.Pos("(\"");
  if (p > 7) {
    scan_.function_name = line.Copy(8, p - 8);
    AddHashTo(scan_.tag_hash_trail);
    scan_.tag_trail += "cy";
    scan_.tag_trail += scan_.function_name;
    scan_.score += 5;
  }
  scan_.score += 1;
}

// The decoder function's definition and its character arithmetic, and the
// slow decay of the score.
void ScriptReader::EvaluateTail(const Str255& line) {
  // The definition starts "FUNCTION" however long the name: most lines
  // are dismissed without making it.
  if (line.StartsWith("FUNCTION") &&
      line.StartsWith(Str255("FUNCTION") + scan_.function_name + "(")) {
    AddHashTo(scan_.tag_hash_trail);
    scan_.score += 20;
  }

  if (!scan_.function_name.empty()) {
    if (line.Contains("IFASC(")) {
      scan_.tag_trail += "ia";
      AddHashTo(scan_.tag_hash_trail);
      scan_.score += 3;
    }
    if (line.Contains("CHR(ASC(MID(")) {
      scan_.tag_trail += "CaM";
      AddHashTo(scan_.tag_hash_trail);
      scan_.score += 3;
    }
    if (line.Contains("ELSEIF") && line.Pos("CHR") > 6) {
      scan_.tag_trail += "Ei";
      AddHashTo(scan_.tag_hash_trail);
      scan_.score += 3;
    }
  }

  if (ByteCount() % 666 == 0 && scan_.score > 1) scan_.score -= 1;
}

void ScriptReader::Push(Waiting w) {
  if (!waiting_.empty() && waiting_.back().first == w) {
    ++waiting_.back().second;
  } else {
    waiting_.emplace_back(w, 1);
  }
}

Waiting ScriptReader::Pop() {
  Waiting w = waiting_.back().first;
  if (--waiting_.back().second == 0) waiting_.pop_back();
  return w;
}

Str255 ScriptReader::ReadScriptLine() {
  enum class Stage { kRead, kExecute, kTail };
  Str255 line;
  Stage stage = Stage::kRead;
  waiting_.clear();
  for (;;) {
    if (stage == Stage::kRead) {
      line = ReadLineText();
      EvaluateHead(line);
      if (line.StartsWith("EXECUTE") && line.size() < 10) {
        Push(Waiting::kExecute);
        continue;
      }
      stage = Stage::kExecute;
    }
    if (stage == Stage::kExecute) {
      if (line.StartsWith("EXECUTE")) EvaluateExecute(line);
      if (line == "FUNCTION") {
        Push(Waiting::kFunction);
        stage = Stage::kRead;
        continue;
      }
    }
    EvaluateTail(line);

    // The line is complete; the line that waited for it goes on.
    if (waiting_.empty()) return line;
    if (Pop() == Waiting::kExecute) {
      line = Str255("EXECUTE") + line;
      scan_.score += 2;
      stage = Stage::kExecute;
    } else if (line.empty() && !source_.AtEnd()) {
      Push(Waiting::kFunction);
      stage = Stage::kRead;
    } else {
      // At the end of the file this leaves "FUNCTION" alone.
      line = Str255("FUNCTION") + line;
      stage = Stage::kTail;
    }
  }
}

void ScriptReader::Scan() {
  char magic[4];
  std::size_t got = 0;
  for (int b; got < sizeof magic && (b = source_.Next()) >= 0;) magic[got++] = static_cast<char>(b);
  std::string_view start(magic, got);
  std::uint64_t offset = 0;
  if (start == "MSFT") {
    offset = 1016;  // past the fixed-size type library header
  } else if (start == "#@~^") {
    encoded_ = true;
    offset = 12;  // past the marker and the encoded length
  }
  source_.Seek(offset);

  // A request line of a worm that attacks web servers: its first part and
  // the hashes of the 16 lines after it identify it.
  if (start == "GET ") {
    Str255 request = ReadScriptLine();
    if (request.Pos("/DEFAULT.IDA") > 3) {
      scan_.keyword_trail = Str255("!IIS!Worm!") + request.Copy(1, 15);
      for (int i = 0; i < 16; ++i) {
        scan_.hash_trail += "i";
        AddHashTo(scan_.hash_trail);
        ReadScriptLine();
      }
    }
  }

  scan_.score = 0;
  scan_.file_size = source_.Size();
  // Without any marker, a file that has shown little after
  // kScriptTextBytes of text is no script. A refuted skim need not read on.
  while (!source_.AtEnd() && (skim_ == nullptr || !skim_->refuted())) {
    ReadScriptLine();
    if (!scan_.script_flag && ByteCount() > kScriptTextBytes && scan_.score < 4) break;
  }
  scan_.byte_count = ByteCount();
}

// A hole of zero bytes counted instead of read. A zero byte is no line
// end and is dropped from the line, so the line and its end are those the
// reading would give; in plain text only the count of bytes taken (32 bits)
// sees it. In encoded text each zero byte completes the character 0, an
// escape pair's second byte included, and moves the decode position by one;
// the position counts modulo 64, so 1 + (k - 1) % 64 zero bytes leave the
// decoder as all k of them would.
static_assert(kLineChars[0] == 0, "a zero byte is dropped");
void FeedZeros(ScriptDecoder& decoder, std::uint64_t k) {
  unsigned char plain;
  for (std::uint64_t i = 1 + (k - 1) % 64; i != 0; --i) decoder.Feed(0, &plain);
}

}  // namespace

// Span by span: each pass works on the bytes the source holds at the moment
// and takes from it as many as the line used; a hole of a file is counted
// without being read (FeedZeros). Every byte's mapping is stored and only
// the kept ones are counted, so dropping a byte takes no branch of its own;
// such a store lands at most on the 255th place, and the stores of a
// packed block (kept_bytes.h), up to 16 bytes from its first kept one,
// within kept.
void ReadScriptLineText(ScriptByteSource& source, ScriptDecoder* decoder, Str255& line,
                        std::uint32_t& bytes) {
  constexpr std::size_t kMax = Str255::kMax;
  using kept_bytes::kBlock;
  unsigned char kept[kMax + kBlock];
  const bool packing = kept_bytes::HaveBlockPacking();
  std::size_t count = 0;
  std::uint32_t taken = 0;
  // One byte as it stands in the line: true when the line ends with it,
  // at a line end or with the line full.
  auto take_ends_line = [&](unsigned char c) {
    if (c == '\r' || c == '\n') return true;
    unsigned char k = kLineChars[c];
    kept[count] = k;
    count += k != 0;
    return count == kMax;
  };
  bool done = false;
  std::size_t n;
  while (!done) {
    if (std::uint64_t zeros = source.SkipHole(); zeros != 0) {
      taken = static_cast<std::uint32_t>(taken + zeros);
      if (decoder != nullptr) FeedZeros(*decoder, zeros);
    }
    const unsigned char* p = source.Peek(&n);
    if (p == nullptr) break;
    std::size_t i = 0;
    if (decoder != nullptr) {
      // Encoded text: every byte goes through the decoder, which may hold
      // it back (the "@" of an escape pair); the decoded bytes are tested.
      while (i < n) {
        unsigned char c;
        if (!decoder->Feed(p[i++], &c)) continue;
        if (take_ends_line(c)) {
          done = true;
          break;
        }
      }
    } else {
      while (i < n) {
        // While the bytes cannot complete the line: sixteen at once (a
        // block that holds the line end is packed up to it and ends the
        // line), or eight at once while they hold no line end; else one
        // byte.
        if (packing && n - i >= kBlock && kMax - count > kBlock) {
          bool line_end = false;
          std::size_t used = kept_bytes::PackBlocks(p + i, n - i, kept, &count, kMax, kBlock + 1,
                                                    &line_end, kept_bytes::Kind::kScript);
          i += used;
          if (line_end) {
            done = true;
            break;
          }
          if (used != 0) continue;
        }
        if (n - i >= 8 && kMax - count > 8) {
          std::uint64_t word;
          std::memcpy(&word, p + i, sizeof word);
          if (!HasLineEnd(word)) {
            // Binary files are mostly bytes that are dropped.
            if (!HasKeptByte(word)) {
              i += 8;
              continue;
            }
            for (std::size_t j = 0; j < 8; ++j) {
              unsigned char k = kLineChars[p[i + j]];
              kept[count] = k;
              count += k != 0;
            }
            i += 8;
            continue;
          }
        }
        if (take_ends_line(p[i++])) {
          done = true;
          break;
        }
      }
    }
    source.Skip(i);
    taken = static_cast<std::uint32_t>(taken + i);
  }
  if (const void* quote = std::memchr(kept, '\'', count); quote != nullptr)
    count = static_cast<std::size_t>(static_cast<const unsigned char*>(quote) - kept);
  line.Assign(std::string_view(reinterpret_cast<const char*>(kept), count));
  bytes = taken;
}

const GramSet& ScriptHeadGrams() { return kHeadGrams; }

ScriptScan ScanScriptSourceWith(ScriptByteSource& source, ScriptLineReader read_line,
                                bool plain_searches) {
  // Binary files hold hardly any text: a skim reads them once and proves
  // that no line held anything the searches look for. What it cannot prove
  // is read again from the start and searched. Plain text is skimmed
  // without making its lines (script_skim.h); encoded text and request
  // lines, and processors without the vectors for that, through the line
  // reader.
  if (!plain_searches) {
    ScriptScan skimmed;
    TextSkim fast = SkimScriptText(source, kHeadGrams, &skimmed);
    if (fast == TextSkim::kConfirmed) return skimmed;
    source.Seek(0);
    if (fast == TextSkim::kNotSkimmed) {
      GramSkim skim(kHeadGrams);
      ScriptReader reader(source, skimmed, read_line, false, &skim);
      reader.Scan();
      if (skim.Confirmed()) return skimmed;
      source.Seek(0);
    }
  }
  ScriptScan scan;
  ScriptReader reader(source, scan, read_line, plain_searches);
  reader.Scan();
  return scan;
}

ScriptScan ScanScriptSource(ScriptByteSource& source) {
  return ScanScriptSourceWith(source, ReadScriptLineText);
}

Str255 ScriptSearchKey(const ScriptScan& scan) {
  if (scan.keyword_trail.size() < 3) return scan.tag_trail + "//" + scan.tag_hash_trail;
  return scan.keyword_trail + "//" + scan.hash_trail;
}

}  // namespace varnox
