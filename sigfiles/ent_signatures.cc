// Parsing the entry-code signature file and matching entries against it.
#include "sigfiles/ent_signatures.h"

#include <algorithm>

#include "sigfiles/sig_lines.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"

namespace varnox {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The positions of the first two fixed bytes; false when the pattern has
// fewer than two.
bool AnchorsOf(const EntPattern& p, std::uint8_t* first, std::uint8_t* second) {
  int found = 0;
  for (std::size_t i = 0; i < kEntPatternSize && found < 2; ++i) {
    if (p.mask[i] == 0) continue;
    (found++ == 0 ? *first : *second) = static_cast<std::uint8_t>(i);
  }
  return found == 2;
}

// A byte of the entry, 0 where the span ends.
std::uint8_t EntryByte(std::span<const std::uint8_t> entry, std::size_t i) {
  return i < entry.size() ? entry[i] : 0;
}

}  // namespace

std::size_t EntPattern::FixedCount() const {
  return static_cast<std::size_t>(std::count(mask, mask + kEntPatternSize, 0xFF));
}

bool ParseEntHex(std::string_view text, EntPattern* pattern) {
  if (text.size() != kEntPatternSize * 3 - 1) return false;
  EntPattern p;
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    char high = text[3 * i], low = text[3 * i + 1];
    if (i + 1 < kEntPatternSize && text[3 * i + 2] != ' ') return false;
    if (high == '?' && low == '?') continue;
    int value = HexPairValue(high, low);
    if (value < 0) return false;
    p.bytes[i] = static_cast<std::uint8_t>(value);
    p.mask[i] = 0xFF;
  }
  *pattern = p;
  return true;
}

std::string EntHex(const EntPattern& pattern) {
  std::string text;
  text.reserve(kEntPatternSize * 3);
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    if (i > 0) text += ' ';
    if (pattern.mask[i] == 0) {
      text += "??";
    } else {
      text += kDigits[pattern.bytes[i] >> 4];
      text += kDigits[pattern.bytes[i] & 15];
    }
  }
  return text;
}

bool EntMatches(const EntPattern& pattern, std::span<const std::uint8_t> entry,
                std::size_t delivered) {
  std::size_t have = std::min(delivered, entry.size());
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    if (pattern.mask[i] == 0) continue;
    if (i >= have || entry[i] != pattern.bytes[i]) return false;
  }
  return true;
}

std::optional<std::string_view> MatchEntPlain(const std::vector<EntRecord>& records,
                                              std::span<const std::uint8_t> entry,
                                              std::size_t delivered) {
  for (const EntRecord& r : records)
    if (EntMatches(r.pattern, entry, delivered)) return std::string_view(r.name);
  return std::nullopt;
}

EntSignatures::EntSignatures(std::vector<EntRecord> records) : records_(std::move(records)) {
  // Records of fewer than two fixed bytes go into a group of their own,
  // keyed on nothing (positions 32 and 32, key 0), which every lookup walks.
  // The tool never builds them; a hand-made file may hold them.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> positions;  // (pair, record)
  for (std::uint32_t r = 0; r < records_.size(); ++r) {
    std::uint8_t first = 0, second = 0;
    if (!AnchorsOf(records_[r].pattern, &first, &second)) first = second = kEntPatternSize;
    positions.emplace_back(static_cast<std::uint16_t>(first << 8 | second), r);
  }
  std::sort(positions.begin(), positions.end());
  for (std::size_t i = 0; i < positions.size();) {
    Group g;
    std::uint16_t pair = positions[i].first;
    g.first = static_cast<std::uint8_t>(pair >> 8);
    g.second = static_cast<std::uint8_t>(pair & 0xFF);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;
    for (; i < positions.size() && positions[i].first == pair; ++i) {
      const EntPattern& p = records_[positions[i].second].pattern;
      std::uint32_t key = g.first < kEntPatternSize
                              ? static_cast<std::uint32_t>(p.bytes[g.first] << 8 | p.bytes[g.second])
                              : 0;
      keyed.emplace_back(key, positions[i].second);
    }
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [key, record] : keyed) {
      g.keys.push_back(key);
      g.records.push_back(record);
    }
    groups_.push_back(std::move(g));
  }
}

std::optional<std::string_view> EntSignatures::Match(std::span<const std::uint8_t> entry,
                                                     std::size_t delivered) const {
  std::size_t have = std::min(delivered, entry.size());
  // The first match in file order over all groups: the lowest record number.
  std::uint32_t best = static_cast<std::uint32_t>(records_.size());
  for (const Group& g : groups_) {
    std::uint32_t key = 0;
    if (g.first < kEntPatternSize) {
      // Both anchor bytes are fixed: an entry that does not reach them
      // matches no record of the group.
      if (g.second >= have) continue;
      key = static_cast<std::uint32_t>(EntryByte(entry, g.first) << 8 | EntryByte(entry, g.second));
    }
    auto at = std::lower_bound(g.keys.begin(), g.keys.end(), key);
    for (; at != g.keys.end() && *at == key; ++at) {
      std::uint32_t r = g.records[static_cast<std::size_t>(at - g.keys.begin())];
      // Records of a key are in file order: the first that matches is the
      // group's best.
      if (r >= best) break;
      if (EntMatches(records_[r].pattern, entry, delivered)) {
        best = r;
        break;
      }
    }
  }
  if (best == records_.size()) return std::nullopt;
  return std::string_view(records_[best].name);
}

EntLoadResult ParseEntSignatures(std::string_view bytes) {
  EntLoadResult result;
  SigLineReader reader(bytes);
  Str255 first;
  if (!ReadSigHeader(reader, bytes, kSigVersion, &first)) {
    result.status = EntLoadStatus::kNoVersion;
    result.bad_line = first;
    return result;
  }
  while (!reader.AtEnd()) {
    Str255 key = reader.ReadLine();
    if (key.empty() || key.at(0) == '#') continue;
    EntRecord record;
    Str255 name_line = reader.ReadLine();
    Str255 name;
    if (!ParseEntHex(key.view(), &record.pattern) || name_line.empty() ||
        !DecodeSigName(name_line.view(), &name)) {
      result.status = EntLoadStatus::kCorruptKey;
      result.bad_line = key;
      result.records.clear();
      return result;
    }
    record.name = name.str();
    result.records.push_back(std::move(record));
  }
  return result;
}

}  // namespace varnox
