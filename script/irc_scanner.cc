// The mIRC/pIRC/batch scanner on a file: header search, line rules, verdict.
#include "script/irc_scanner.h"

#include <array>
#include <iterator>

#include "bytes/byte_file.h"
#include "script/line_grams.h"
#include "script/line_pairs.h"
#include "script/script_skim.h"
#include "text/text.h"

namespace varnox {
namespace {

// Lines in the first few of a file that make it a script (or a batch file)
// even without a "[script]" section header.
constexpr LineNeedle kScriptMarkers[] = {"ON1TEXT", "ON1START", "[LEVELS]",
                                         "COPY/Y%0C\\", "COPY%0C\\", "[CTCP_OWNED]"};
constexpr LineNeedle kBatchMarkers[] = {"@ECHOOFF", "CTTYNUL"};
constexpr LineNeedle kDownloadCopy = "COPYC\\MIRC\\DOWNLOAD";
constexpr std::string_view kHeader = "[SCRIPT]";
constexpr LineNeedle kHeaderNeedle = "[SCRIPT]";

// Every text SearchHeader looks for, by four of its bytes (GramSkim).
constexpr GramSet kHeaderGrams = GramSet::Of(std::array{
    TextGram::Of(kScriptMarkers[0].text), TextGram::Of(kScriptMarkers[1].text),
    TextGram::Of(kScriptMarkers[2].text), TextGram::Of(kScriptMarkers[3].text),
    TextGram::Of(kScriptMarkers[4].text), TextGram::Of(kScriptMarkers[5].text),
    TextGram::Of(kBatchMarkers[0].text),  TextGram::Of(kBatchMarkers[1].text),
    TextGram::Of(kDownloadCopy.text),     TextGram::Of(kHeaderNeedle.text)});
static_assert(std::size(kScriptMarkers) == 6 && std::size(kBatchMarkers) == 2,
              "every marker has its run");

template <class Index, std::size_t N>
bool ContainsAny(Index& line, const LineNeedle (&list)[N]) {
  for (const LineNeedle& n : list)
    if (line.Contains(n)) return true;
  return false;
}

// Returns true when the search ended on a header line. Index is
// PairIndexedLine, or PlainLine for the tests that compare the two, or
// SkimmedLine (made with the skim as context).
template <class Index, class... Context>
bool SearchHeader(IrcInput& in, IrcScanState& s, Context&... context) {
  for (;;) {
    s.bytes = 0;  // the byte limit applies to one line
    ReadIrcLine(in, s.line, s.bytes, s.batch_score);
    ++s.line_number;
    if (s.line.StartsWith("[")) s.line_number = 0;

    // A marker line becomes a header line. The marker tests after the first
    // hit would look at the header text, which holds none of them. The sets
    // of the line's bytes and pairs let most lines of a binary file pass
    // unsearched.
    bool header = false;
    bool marker = false;
    {
      Index indexed(s.line, context...);
      if (s.line_number < 10 && ContainsAny(indexed, kScriptMarkers)) marker = true;
      if (!marker && s.line_number < 15 && indexed.Contains(kDownloadCopy)) marker = true;
      if (!marker && s.line_number < 10 && ContainsAny(indexed, kBatchMarkers)) {
        marker = true;
        s.batch_marks = kBatchMarkHeader;
      }
      header = marker || indexed.Contains(kHeaderNeedle);
    }
    if (marker) s.line = kHeader;

    // Blank lines and empty numbered script lines ("n12=") do not count.
    if (s.line.empty())
      s.line_number = 0;
    else if (s.line.StartsWith("N") && s.line.EndsWith("="))
      --s.line_number;

    if (header) return true;
    if (in.AtEnd() || s.line_number > kMaxCountedLines || s.bytes > kMaxHeaderLineBytes)
      return false;
  }
}

}  // namespace

const GramSet& IrcHeaderGrams() { return kHeaderGrams; }

IrcScanState ScanIrcInput(IrcInput& in, bool plain_searches) {
  IrcScanState s;
  // Binary files hold no header: a skim (script_skim.h) makes no line,
  // searches none and proves at the end that none held a marker. What it
  // cannot prove is read again from the start and searched.
  if (!plain_searches && in.CanRewind()) {
    const TextSkim fast = SkimIrcHeader(in, kHeaderGrams, &s);
    if (fast == TextSkim::kConfirmed) return s;
    if (fast == TextSkim::kNotSkimmed) {
      GramSkim skim(kHeaderGrams);
      if (!SearchHeader<SkimmedLine<GramSkim>>(in, s, skim) && skim.Confirmed()) return s;
    }
    in.Rewind();
    s = IrcScanState();
  }
  bool header =
      plain_searches ? SearchHeader<PlainLine>(in, s) : SearchHeader<PairIndexedLine>(in, s);
  if (!header) return s;
  // bytes now counts on from the first byte of the header line.
  while (!in.AtEnd()) {
    ReadIrcLine(in, s.line, s.bytes, s.batch_score);
    ApplyIrcLineRules(s);
  }
  return s;
}

Str255 IrcVerdict(const IrcScanState& end, SignatureLookup& names) {
  Str255 name = end.name;
  Str255 suffix = end.suffix;
  if (!name.empty() && !suffix.Contains(".Bat") && end.batch_score > 9 &&
      end.batch_marks < kBatchMarkHeader)
    suffix += ".Bat";

  if (name.empty() && suffix.empty()) {
    name = names.Name("irc", end.key.view(), end.bytes, end.batch_score, true);
    // A batch file with every group of batch commands and many indicators
    // that no signature names is still a dropper or trasher.
    constexpr std::uint16_t kAllBatchMarks =
        kBatchMarkSearch | kBatchMarkSystem | kBatchMarkDamage | kBatchMarkHeader;
    if (name.empty() && end.batch_marks == kAllBatchMarks && end.batch_score > 12) {
      name = Str255("Batch.Generic") + end.batch_tag + "." + std::to_string(end.bytes) + "-R" +
             FormatNum16(static_cast<std::int16_t>(end.batch_score));
    }
    return name;
  }

  if (name.empty()) name = "Mirc.Generic";
  suffix += ".";
  suffix += std::to_string(end.bytes);
  return name + suffix;
}

bool ScanIrcPath(const std::string& path, IrcScanState& end) {
  ByteFile file;
  if (!OpenForRead(&file, path)) return false;
  IrcInput in(file);
  end = ScanIrcInput(in);
  return true;
}

Str255 ScanIrcFile(ByteFile& file, SignatureLookup& names) {
  IrcInput in(file);
  return IrcVerdict(ScanIrcInput(in), names);
}

Str255 IrcSearchText(const std::string& path) {
  IrcScanState end;
  if (!ScanIrcPath(path, end)) return Str255();
  return end.key;
}

}  // namespace varnox
