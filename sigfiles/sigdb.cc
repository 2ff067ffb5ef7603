// Parsing a signature file once, and the name lookup over what it holds.
#include "sigfiles/sigdb.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/text.h"
#include "sigfiles/sig_lines.h"
#include "sigfiles/signame.h"

namespace varnox {

SigDatabase::SigDatabase(std::string&& bytes) : bytes_(std::move(bytes)) {
  SigLineReader reader(bytes_);
  reader.ReadView();  // line 1: free text
  version_ok_ = reader.ReadView().starts_with(kSigVersion);
  if (!version_ok_) return;
  // Two lines a record: the line ends bound the records. memchr finds them
  // many bytes at a time.
  std::size_t lines = 0;
  for (const char *at = bytes_.data(), *end = at + bytes_.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr; ++at)
    ++lines;
  records_.reserve(lines / 2 + 1);
  while (!reader.AtEnd()) {
    SigRecord record;
    record.key = reader.ReadView();
    record.name_line = reader.ReadView();
    if (!SigNameDecodes(record.name_line)) {
      bad_name_ = true;
      break;
    }
    records_.push_back(record);
  }
}

Str255 SigDatabase::Name(std::size_t i) const {
  Str255 name;
  DecodeSigName(records_[i].name_line, &name);  // the parse kept only lines that decode
  return name;
}

void SigDatabase::BuildExactIndex() const {
  std::call_once(exact_index_once_, [this] {
    first_by_key_.reserve(records_.size());
    for (std::uint32_t i = 0; i < records_.size(); ++i)
      first_by_key_.emplace(records_[i].key, i);  // keeps the first of equal keys
  });
}

void SigDatabase::BuildLeftIndex() const {
  std::call_once(left_index_once_, [this] {
    // Each left part is cut out once, not at every comparison of the sort.
    std::vector<std::pair<std::string_view, std::uint32_t>> lefts;
    for (std::uint32_t i = 0; i < records_.size(); ++i) {
      std::size_t p = SplitPosition(records_[i].key);
      if (p != 0) lefts.emplace_back(records_[i].key.substr(0, p - 1), i);
    }
    std::sort(lefts.begin(), lefts.end());
    left_order_.reserve(lefts.size());
    lefts_.reserve(lefts.size());
    for (const auto& [left, i] : lefts) {
      lefts_.push_back(left);
      left_order_.push_back(i);
    }
  });
}

std::size_t SigDatabase::SplitPosition(std::string_view key) {
  std::size_t at = key.find("//");
  if (at == std::string_view::npos) return key.size() > 253 ? 255 : 0;
  return at == 0 ? 0 : at + 1;  // an empty left part is never found
}

bool SigDatabase::MatchedRuns(std::string_view text, LeftRun* runs, std::size_t room,
                              std::size_t* count) const {
  *count = 0;
  if (lefts_.empty()) return true;
  // A left part of length L may start at offsets 0 to L of the text. From
  // each start the range of left parts that begin like the text so far
  // narrows byte by byte; within it, the left parts that end at the current
  // length sort first.
  for (std::size_t start = 0; start < text.size(); ++start) {
    auto lo = lefts_.begin(), hi = lefts_.end();
    for (std::size_t at = start; at < text.size() && lo != hi; ++at) {
      std::size_t depth = at - start;
      // Bytes compare unsigned, as the sort of string_views does.
      auto byte = [](char ch) { return static_cast<unsigned char>(ch); };
      unsigned char c = byte(text[at]);
      lo = std::lower_bound(lo, hi, c, [&](std::string_view left, unsigned char ch) {
        return left.size() <= depth || byte(left[depth]) < ch;
      });
      hi = std::upper_bound(lo, hi, c, [&](unsigned char ch, std::string_view left) {
        return ch < byte(left[depth]);
      });
      auto ends = lo;
      while (ends != hi && ends->size() == depth + 1) ++ends;
      if (ends == lo || depth + 1 < start) continue;
      auto begin = static_cast<std::uint32_t>(lo - lefts_.begin());
      bool seen = false;
      for (std::size_t n = 0; n < *count && !seen; ++n) seen = runs[n].begin == begin;
      if (seen) continue;
      if (*count == room) return false;
      runs[(*count)++] = {begin, static_cast<std::uint32_t>(ends - lefts_.begin())};
    }
  }
  return true;
}

long SigDatabase::FirstExact(std::string_view key) const {
  std::size_t walked = std::min(records_.size(), kWalkedRecords);
  for (std::size_t i = 0; i < walked; ++i)
    if (records_[i].key == key) return static_cast<long>(i);
  if (records_.size() <= kWalkedRecords) return -1;
  BuildExactIndex();
  auto it = first_by_key_.find(key);
  return it == first_by_key_.end() ? -1 : static_cast<long>(it->second);
}

bool WsmSearchTextUsable(std::string_view search_text) {
  return search_text.find("//", 1) != std::string_view::npos || search_text.size() >= 254;
}

namespace {

void Append(Str255* collected, std::string_view name) {
  if (!collected->empty()) *collected += '+';
  *collected += name;
}

// A "wsm" key is a left part and a right part joined at its first "//"; a
// record whose left part opens the search text adds its name, marked
// " (modified)" when only a long left part matched.
// The caller has checked the left part already (ForEachLeftMatch).
// Returns false once nothing more can be appended.
bool MatchPartially(const SigDatabase& db, std::size_t record, const Str255& text,
                    Str255* collected) {
  std::string_view key = db.records()[record].key;
  std::size_t p = SigDatabase::SplitPosition(key);
  std::string_view right = key.substr(p - 1);
  if (collected->Contains("Kalamar") || collected->Contains("modified")) return false;
  if (text.Pos(right) > 1) {
    Append(collected, db.Name(record));
  } else if (p > 15) {
    Append(collected, db.Name(record) + " (modified)");
  }
  return !collected->Contains("Kalamar") && !collected->Contains("modified");
}

}  // namespace

SigLookupResult LookupSigName(const SigDatabase& db, bool partial, std::string_view search_text,
                              std::int64_t size, std::uint16_t score, bool heuristics) {
  SigLookupResult result;
  if (!db.version_ok()) {
    result.status = SigLookupStatus::kWrongVersion;
    return result;
  }
  Str255 text(search_text);
  long exact = db.FirstExact(text);
  // The record loop stops at the first exact match; without one it runs to
  // the end of the file, or into the name line that does not decode.
  std::size_t end = exact >= 0 ? static_cast<std::size_t>(exact) : db.records().size();
  Str255 collected;
  if (partial)
    db.ForEachLeftMatch(text.view(), end, [&](std::size_t i) {
      return MatchPartially(db, i, text, &collected);
    });
  if (exact >= 0) {
    collected = db.Name(end);
  } else if (db.has_bad_name()) {
    result.status = SigLookupStatus::kBadHex;
    return result;
  }
  if (score > 150 && collected.empty() && heuristics)
    collected = Str255("VBS.Unknown.R") + FormatNum16(static_cast<std::int16_t>(score));
  Str255 upper = UpperStr(collected);
  if (upper.Contains("LOVELETTER") || upper.Contains("ZULU"))
    collected += Str255("/") + DelSpaces(FormatNum(size));
  result.name = collected;
  return result;
}

}  // namespace varnox
