// The entry-code pattern cascade: two sub-tables, five searches for DOS-service
// hook compares, each named through its own code table, then the boot-code
// sub-table.
#include "cascade/hook_code.h"

#include <span>

#include "cascade/boot_code.h"
#include "cascade/code_table.h"
#include "cascade/exec_hook.h"
#include "cascade/hook_code_tables.h"
#include "cascade/resident_code.h"
#include "dos/pair_index.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace {

// The tables, from hook_code_tables.h.
using hook_code::kExec1bTable;
using hook_code::kExec2aTable;
using hook_code::kExec2bTable;
using hook_code::kExtFOpenTable;
using hook_code::kFCloseTable;

using Name = BoundedString<80>;

// What the cascade has decided after one step.
enum class Step { kGoOn, kFinish };

Name HeuristicName(const char* prefix, std::uint16_t hash16, std::uint16_t hash8) {
  return Name(prefix) + HexStr(hash16, 4) + "-" + HexStr(hash8, 4);
}

// The text a looked-up row gives; empty when no row applies or for a skip row.
Name ResultOf(const CodeLookup& found, std::uint16_t hash8) {
  return found.row != nullptr ? Name(CodeResultText(*found.row, hash8)) : Name();
}

// Searches 1 and 2 call the pattern again from one byte after each anchor.
// The hashes are taken at p - 1 and p + 14 with p counted from the current
// start but used as a sample offset: for a later match they lie start bytes
// before the code that follows it. Verdicts depend on this placement, so it
// stays as it is.
struct RepeatedMatch {
  std::int32_t anchor;
  std::uint16_t hash16;
  std::uint16_t hash8;
};

// The next match of pattern from start on; false when the window is used up
// or the pattern does not occur again.
bool NextMatch(SamplePtr sample, std::uint16_t search_length, std::int32_t start,
               const PairHits& hits, const HexBytes& pattern, RepeatedMatch* match) {
  std::int32_t window = static_cast<std::int32_t>(search_length) - start - 1;
  if (window <= 0) return false;
  std::uint16_t p = 0;
  if (!hits.Find(sample + start, pattern, static_cast<std::uint16_t>(window), &p)) return false;
  match->anchor = start + p - 1;
  match->hash16 = ShiftSum16(sample + (static_cast<std::int32_t>(p) - 1));
  match->hash8 = ShiftSum8(sample + (static_cast<std::int32_t>(p) + 14));
  return true;
}

// Search 1, "cmp ax,4B00h / jne": an unlisted code (or a listed one whose
// hash8 has no row) gives the heuristic name under the flag, else the next
// match is tried; a skip row passes on without a heuristic name.
Step SearchExec1b(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                  const PairHits& cmp_ax, Name* name) {
  RepeatedMatch m;
  for (std::int32_t start = 0;
       NextMatch(sample, search_length, start, cmp_ax, "3d004b75", &m); start = m.anchor + 1) {
    CodeLookup found = LookupCode(kExec1bTable, m.hash16, m.hash8);
    if (found.skip()) continue;
    *name = ResultOf(found, m.hash8);
    if (name->empty() && heuristics) *name = HeuristicName("Type_Exec1b.", m.hash16, m.hash8);
    if (!name->empty()) return Step::kFinish;
  }
  return Step::kGoOn;
}

// Search 2, "cmp ah,4Bh / je": an unlisted code ends the cascade (named only
// under the flag); a listed code without a matching row tries the next match.
Step SearchExec2a(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                  const PairHits& cmp_ah, Name* name) {
  RepeatedMatch m;
  for (std::int32_t start = 0;
       NextMatch(sample, search_length, start, cmp_ah, "80fc4b74", &m); start = m.anchor + 1) {
    CodeLookup found = LookupCode(kExec2aTable, m.hash16, m.hash8);
    if (!found.listed) {
      if (heuristics) *name = HeuristicName("Type_Exec2a.", m.hash16, m.hash8);
      return Step::kFinish;
    }
    *name = ResultOf(found, m.hash8);
    if (!name->empty()) return Step::kFinish;
  }
  return Step::kGoOn;
}

// Searches 3 and 4: the first match only, hashed at its anchor and 15 bytes
// on; an unlisted code is named only under the flag.
Step SearchOnce(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                const PairHits& hits, const HexBytes& pattern, std::span<const CodeRow> table,
                const char* prefix, Name* name) {
  std::uint16_t p = 0;
  if (!hits.Find(sample, pattern, search_length, &p)) return Step::kGoOn;
  std::int32_t anchor = static_cast<std::int32_t>(p) - 1;
  std::uint16_t hash16 = ShiftSum16(sample + anchor);
  std::uint16_t hash8 = ShiftSum8(sample + anchor + 15);
  *name = ResultOf(LookupCode(table, hash16, hash8), hash8);
  if (name->empty() && heuristics) *name = HeuristicName(prefix, hash16, hash8);
  return name->empty() ? Step::kGoOn : Step::kFinish;
}

// Search 5, "cmp ah,6Ch" and a conditional jump: hash8 starts at the byte
// before the compare. It ends the cascade whenever it applies; when it does
// not, the boot-code sub-table has the last word.
Step SearchExtFOpen(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                    const PairHits& cmp_ah, Name* name) {
  std::uint16_t p = 0;
  if (!cmp_ah.Find(sample, "80fc6c", search_length, &p)) return Step::kGoOn;
  std::int32_t anchor = static_cast<std::int32_t>(p) - 1;
  if (sample[anchor] != 0x74 && sample[anchor] != 0x75) return Step::kGoOn;
  std::uint16_t hash16 = ShiftSum16(sample + anchor);
  std::uint16_t hash8 = ShiftSum8(sample + anchor - 4);
  *name = ResultOf(LookupCode(kExtFOpenTable, hash16, hash8), hash8);
  if (name->empty() && heuristics) *name = HeuristicName("Type_ExtFOpen.", hash16, hash8);
  return Step::kFinish;
}

// A name that only carries zero hashes came from zero bytes, not code, and a
// blank result marks known harmless code: neither is a verdict.
Str255 Finish(Name name) {
  if (name.Contains("0000-0000")) name.clear();
  if (name == " ") name.clear();
  return Str255(name);
}

}  // namespace

// The steps run in a fixed order and the first that decides ends the
// cascade; every result, the sub-tables' too, goes through Finish. The
// searches for CMP AX,00xx and for CMP AH,imm8 share one pass each over the
// window: the places of 3D 00 and of 80 FC are found once.
Str255 DetectHookCode(SamplePtr sample, std::uint16_t sample_length, bool heuristics) {
  if (sample_length < 28) return Str255();
  const std::uint16_t search_length = static_cast<std::uint16_t>(sample_length - 24);

  Name name = DetectResidentCode(sample, search_length, heuristics);
  if (!name.empty()) return Finish(name);
  const PairHits cmp_ax(sample, search_length, 0x3D, 0x00);
  name = DetectExecHook(sample, search_length, heuristics, cmp_ax);
  if (!name.empty()) return Finish(name);

  if (SearchExec1b(sample, search_length, heuristics, cmp_ax, &name) == Step::kFinish)
    return Finish(name);
  const PairHits cmp_ah(sample, search_length, 0x80, 0xFC);
  if (SearchExec2a(sample, search_length, heuristics, cmp_ah, &name) == Step::kFinish)
    return Finish(name);
  if (SearchOnce(sample, search_length, heuristics, cmp_ah, "80fc4b75", kExec2bTable,
                 "Type_Exec2b.", &name) == Step::kFinish)
    return Finish(name);
  if (SearchOnce(sample, search_length, heuristics, cmp_ah, "80fc3e74", kFCloseTable,
                 "Type_FClose.", &name) == Step::kFinish)
    return Finish(name);
  if (SearchExtFOpen(sample, search_length, heuristics, cmp_ah, &name) == Step::kFinish)
    return Finish(name);
  return Finish(DetectBootCode(sample, search_length, heuristics, cmp_ah));
}

bool MayNameHookCode(SamplePtr sample, std::uint16_t sample_length) {
  if (sample_length < 28) return false;
  if (sample[8] == 0x16 && sample[9] == 0x07) return true;  // IsMolochLoader's first test
  // Every rule of the resident-code, exec-hook, exec, close, open and boot
  // searches names nothing unless its first search, over the window from
  // the sample start to search_length - 2, finds its pattern.
  static constexpr PairStart kFirsts[] = {
      {0xC606, 0x00, 0x00}, {0x832E, 0x03, 0x03}, {0x803E, 0x00, 0x00}, {0xB802, 0x3D, 0x3D},  // resident
      {0x3D00, 0x4B, 0x4B},  // exec hooks
      {0x80FC, 0x02, 0x02}, {0x80FC, 0x3E, 0x3E}, {0x80FC, 0x4B, 0x4B}, {0x80FC, 0x6C, 0x6C},  // exec, close, open, boot
      {0xB106, 0xD3, 0xD3}, {0xA313, 0x04, 0x04}, {0xFF0E, 0x13, 0x13}, {0xB901, 0x00, 0x00},
      {0xA113, 0x04, 0x04},  // boot
  };
  const std::int64_t search_length = static_cast<std::int64_t>(sample_length) - 24;
  return sample.offset() < 0 || MayHoldAnyStart(sample, kFirsts, sample.offset() + search_length - 2);
}

}  // namespace varnox
