// Overwriting, companion and similar small DOS viruses: a candidate test on
// the entry code, a score of its file-service calls over the first 170 bytes,
// and a name from the family, a variant hash and the loop counter.
#include "dos/overwriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "dos/overwriter_tables.h"
#include "dos/pair_index.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace overwriter {
namespace {

using Name = BoundedString<80>;

// ---- Searches after the scoring loop ----

enum class Window : std::uint8_t { kFirst170, kSample };

// A search whose effect applies when its pattern is found. An or-else row is
// tried only when the rows of its group before it found nothing.
struct SearchRule {
  HexBytes pattern;
  Window window;
  bool or_else;
  Effect effect;
};

constexpr Effect kWholeVirus = Traits(3) + Score(1);
constexpr Effect kCompanionSearch = Traits(3) + Companion + Score(3);

constexpr SearchRule kAfterLoopSearches[] = {
    {"b740ba000193", Window::kFirst170, false, Score(2)},
    {"b82435cd21", Window::kFirst170, false, Score(2)},
    {"e80100c3bb", Window::kFirst170, false, Score(2)},
    {"ba0001b440", Window::kFirst170, false, Score(1)},
    {"803de874", Window::kFirst170, false, Silly + Score(1)},
    {"b43fb90300", Window::kSample, false, kWholeVirus},
    {"e800005d81ed", Window::kSample, true, kWholeVirus},
    {"66c705636f6d20cd21", Window::kSample, false, kCompanionSearch},
    {"b45bb90001cd2172", Window::kSample, true, kCompanionSearch},
    {"2a2e652a00636f00", Window::kSample, true, kCompanionSearch},
    {"b80001ffe0", Window::kSample, false, Score(2)},
};

static_assert(!kAfterLoopSearches[0].or_else, "the first search begins a group");

// ---- One call's working state ----

struct Tally {
  std::uint16_t score = 0;
  std::uint16_t dos_calls = 0;
  std::uint16_t breaks = 0;
  std::uint8_t traits = 0;
  bool silly = false;
  bool companion = false;

  void Apply(const Effect& e) {
    if (e.score < 0) {
      if (score > 0) --score;
    } else {
      score = static_cast<std::uint16_t>(score + e.score);
    }
    dos_calls = static_cast<std::uint16_t>(dos_calls + e.dos_calls);
    breaks = static_cast<std::uint16_t>(breaks + e.breaks);
    traits |= e.traits;
    silly = silly || e.silly;
    companion = companion || e.companion;
  }
};

bool Holds(const ByteTest& t, SamplePtr sample, int j) {
  int first = j + t.at;
  if (first < 0) return false;  // nothing lies before the sample
  if (t.kind == TestKind::kIs) {
    for (int i = 0; i < t.count; ++i)
      if (sample[first + i] != t.values[i]) return false;
    return true;
  }
  std::uint8_t b = sample[first];
  switch (t.kind) {
    case TestKind::kAny:
      for (int i = 0; i < t.count; ++i)
        if (b == t.values[i]) return true;
      return false;
    case TestKind::kUnder:
      return b < t.values[0];
    case TestKind::kAtLeast:
      return b >= t.values[0];
    default:
      return false;
  }
}

bool Holds(const ScoreRule& r, SamplePtr sample, int j) {
  if (j >= r.j_below) return false;
  for (int i = 0; i < r.test_count; ++i)
    if (!Holds(r.tests[i], sample, j)) return false;
  return true;
}

bool StartsWith(SamplePtr sample, std::initializer_list<std::uint8_t> bytes) {
  int k = 0;
  for (std::uint8_t b : bytes)
    if (sample[k++] != b) return false;
  return true;
}

// The two starts that are named without a look further.
constexpr std::initializer_list<std::uint8_t> kLeprosy = {0xE8, 0x5C, 0x00, 0xE9, 0xE3, 0x01};
constexpr std::initializer_list<std::uint8_t> kScramble = {0xBA, 0xCC, 0xCC, 0xC6, 0x06, 0x00, 0x01, 0xE9};

bool Find(SamplePtr region, const HexBytes& pattern, std::uint16_t length,
          std::uint16_t* position = nullptr) {
  std::uint16_t unused;
  return FindHexBytes(region, pattern, length, position ? position : &unused);
}

// Writes byte k of the sample; a byte outside the buffer is left alone.
void Put(SamplePtr sample, std::int64_t k, std::uint8_t value) { sample.Write(k, value); }

// A file mask such as "*.COM" followed by a zero: ".", a wildcard or ")"
// before it, a printable byte after it, and a zero within the next three
// bytes that ends a printable run.
bool HasFileMask(SamplePtr sample, std::uint16_t sample_length) {
  const std::int64_t base = sample.offset();
  std::int64_t from = base + 1;
  std::int64_t to = base + static_cast<std::int64_t>(sample_length) - 2;  // last j, inclusive
  if (from < 0) from = 0;
  if (to > kSampleSize - 1) to = kSampleSize - 1;
  // Only a dot after one of the three bytes is worth a look, so the scan
  // looks for the two together; a dot at offset 0 of the buffer has only
  // the zero outside it before it.
  static constexpr std::uint8_t kBefore[3] = {')', '*', '?'};
  if (from < 1) from = 1;
  while (from <= to) {
    std::int64_t pair = FindAfterAnyOf(sample, from - 1, to - 1, kBefore, '.');
    if (pair < 0) return false;
    std::int64_t at = pair + 1;
    std::int64_t j = at - base;
    from = at + 1;
    if (j < 1) continue;
    std::uint8_t next = sample[j + 1];
    if (next < 0x21 || next > 0x7A || sample[j + 2] >= 0x7C) continue;
    for (int k = 2; k <= 4; ++k)
      if (sample[j + k] == 0 && sample[j + k - 1] >= 0x21) return true;
  }
  return false;
}

// Whether the code looks like a small file virus at all; the patterns that
// mark one also give the score its start.
bool IsCandidate(SamplePtr sample, std::uint16_t sample_length, Tally& t) {
  bool candidate = HasFileMask(sample, sample_length);
  for (std::string_view mask : {"*.co", "*.CO", "*.e*", "*.Co", "*.cO"}) {
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && sample[k] == static_cast<std::uint8_t>(mask[k]);
    candidate = candidate || same;
  }
  if (Find(sample, "f3a4c380fc", 170)) {
    candidate = true;
    t.score = 1;
  }
  if (Find(sample, "2a2e455845434f4d", 170)) {
    candidate = true;
    ++t.score;
  }
  if (Find(sample, "cd2780fc4b75", 170)) {
    candidate = true;
    t.silly = true;
    ++t.score;
  }
  if (Find(sample, "cd219387d6b440cd21", 30)) {
    candidate = true;
    ++t.score;
  }
  if (!candidate && (Find(sample, "b8004bcd21", 170) ||
                     Find(sample, "b44dcd21b44ccd21", 170))) {
    candidate = true;
    t.companion = true;
  }
  return candidate;
}

// Open for reading and writing, then read, write and close close behind it.
bool HasOpenReadWriteClose(SamplePtr sample) {
  std::uint16_t open_end, read_end;
  if (!Find(sample, "b8023d", 190, &open_end)) return false;
  SamplePtr after_open = sample + (open_end - 1);  // the byte right after the match
  if (!Find(after_open, "b43f", 64, &read_end)) return false;
  // The write is looked for from one byte past the one after the read.
  if (!Find(after_open + read_end, "b440", 64)) return false;
  return Find(after_open, "b43e", 64);
}

Str255 Detect(SamplePtr sample, bool heuristics, std::uint16_t sample_length) {
  // Known starts that settle the question at once.
  if (StartsWith(sample, {0x01, 0x8B, 0xEA, 0x84}) || StartsWith(sample, {0xBE, 0x81, 0x00, 0xE8}))
    return Str255();
  if (StartsWith(sample, kLeprosy)) return Str255("Leprosy.Xabaras");
  if (StartsWith(sample, kScramble)) return Str255("Scramble");
  if (StartsWith(sample, {0xFC, 0x0E, 0x1F, 0xBA, 0x29, 0x0A, 0xB8, 0x02})) return Str255();

  Tally t;
  if (!IsCandidate(sample, sample_length, t)) return Str255();

  // The scoring loop: at each offset the Burger test and the two rewrites
  // come first, then the rows of the opcode now at j. A rewrite changes the
  // sample itself, so later offsets, later searches and later detectors all
  // see the normalised instruction.
  for (int j = 0; j < 170; ++j) {
    SamplePtr b = sample + j;
    if (b[0] == 0x90 && b[1] == 0xB8 && b[2] == 0x00 && b[3] == 0x00 && b[4] == 0x26 &&
        (b[5] == 0xA2 || b[5] == 0xA3)) {
      if (b[8] == 0x26 && (b[9] == 0xA2 || b[9] == 0xA3)) return Str255("Burger");
      return Str255("Type Burger.") + HexStr(ShiftSum16(b + 6), 4);
    }
    if (b[0] == 0xB7 && b[2] == 0x93) {  // MOV BH,n / XCHG BX,AX: MOV AH,n
      std::uint8_t n = b[1];
      Put(sample, j, 0x90);
      Put(sample, j + 1, 0xB4);
      Put(sample, j + 2, n);
    }
    if (b[0] == 0xB9 && b[3] == 0x91) {  // MOV CX,w / XCHG CX,AX: MOV AX,w
      std::uint8_t lo = b[1], hi = b[2];
      Put(sample, j, 0x90);
      Put(sample, j + 1, 0xB8);
      Put(sample, j + 2, lo);
      Put(sample, j + 3, hi);
    }
    for (const ScoreRule& rule : RowsWithKey<ScoreRule>(kRulesByOpcode, b[0]))
      if (Holds(rule, sample, j)) t.Apply(rule.effect);
  }

  // The first eight bytes, as the loop left them.
  const std::uint32_t first4 = static_cast<std::uint32_t>(sample.Word(0)) |
                               static_cast<std::uint32_t>(sample.Word(2)) << 16;
  const std::uint32_t next4 = static_cast<std::uint32_t>(sample.Word(4)) |
                              static_cast<std::uint32_t>(sample.Word(6)) << 16;
  if (first4 == 0x002A2E2Au || first4 == 0x4F432E2Au || first4 == 0xCD3521B8u)
    t.Apply(Dos(1) + Score(3));
  if ((next4 & 0xB421CD00u) == 0xB421CD00u) t.Apply(Dos(1) + Score(1));
  if (first4 == 0x20B14EB4u) t.Apply(Score(1));

  bool group_found = false;
  for (const SearchRule& s : kAfterLoopSearches) {
    if (!s.or_else) group_found = false;
    else if (group_found) continue;
    std::uint16_t length = s.window == Window::kFirst170 ? 170 : sample_length;
    if (Find(sample, s.pattern, length)) {
      t.Apply(s.effect);
      group_found = true;
    }
  }

  // The decision.
  if (t.score < 2 || t.dos_calls < 2 || (t.traits == 1 && t.dos_calls >= 9)) return Str255();
  bool accepted = (t.score >= 5 || (t.score >= 3 && t.traits == 3)) &&
                  (t.dos_calls >= 3 || t.breaks >= 5);
  if (!accepted && !HasOpenReadWriteClose(sample)) return Str255();

  // The name: family, then the variant of the code before the loop counter,
  // then the counter itself.
  Name name = t.traits == 3 ? "Tiny" : "Trivial";
  if (t.silly) name = "SillyR";
  if (t.companion) name = "Companion";

  int counter_at = -1;
  for (int k = 3; k <= 170 && counter_at < 0; ++k)
    if (sample[k] == 0xB1 || sample[k] == 0xB9) counter_at = k;
  std::uint16_t counter = 0;
  std::uint16_t variant_key;
  if (counter_at >= 0) {
    counter = sample[counter_at] == 0xB1 ? sample[counter_at + 1] : sample.Word(counter_at + 1);
    // Bytes before the buffer read as zero.
    variant_key = ShiftSum16(sample + (counter_at - 16));
  } else {
    variant_key = ShiftSum16(sample + (170 - 16));
  }
  if (const VariantRow* row = FindRow<VariantRow>(kVariants, variant_key)) {
    name = row->name;
  } else if (heuristics) {
    name += "-";
    name += HexStr(variant_key, 4);
  }
  if (counter_at >= 0 && counter >= 25 && counter < 1000) {
    name += " (";
    name += FormatNum16(static_cast<std::int16_t>(counter));
    name += ")";
  }
  return Str255(name);
}

}  // namespace
}  // namespace overwriter

Str255 DetectOverwriter(SamplePtr sample, bool heuristics, std::uint16_t sample_length) {
  return overwriter::Detect(sample, heuristics, sample_length);
}

bool MayNameOverwriter(SamplePtr sample, std::uint16_t sample_length) {
  using overwriter::StartsWith;
  if (StartsWith(sample, overwriter::kLeprosy) || StartsWith(sample, overwriter::kScramble)) return true;
  // What IsCandidate looks for: the file mask's dot after ")", "*" or "?"
  // and a printable byte, up to offset sample_length - 3; the masks at
  // offset 0 and "*.EXECOM", which start so too; and the searches of 170
  // and 30 bytes from offset 0 (places up to 168).
  static constexpr PairStart kCandidates[] = {
      {0x292E, 0x21, 0x7A}, {0x2A2E, 0x21, 0x7A}, {0x3F2E, 0x21, 0x7A},
      {0xF3A4, 0xC3, 0xC3}, {0xCD27, 0x80, 0x80}, {0xCD21, 0x93, 0x93},
      {0xB800, 0x4B, 0x4B}, {0xB44D, 0xCD, 0xCD},
  };
  const std::int64_t last = std::max<std::int64_t>(static_cast<std::int64_t>(sample_length) - 2, 168);
  return sample.offset() < 0 || MayHoldAnyStart(sample, kCandidates, sample.offset() + last);
}

}  // namespace varnox
