// The exec-hook sub-table: code after "compare AX with 4B00h, jump if equal",
// named through its code table.
#include "cascade/exec_hook.h"

#include "cascade/code_table.h"
#include "cascade/exec_hook_tables.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace {

// The table, from exec_hook_tables.h.
using exec_hook::kExec1aTable;

}  // namespace

// One pass over the sample: every compare found is hashed at its own anchor
// and looked up; the first name (or an end row) stops the pass, otherwise
// the next search starts one byte after the anchor.
Str255 DetectExecHook(SamplePtr sample, std::uint16_t search_length, bool heuristics) {
  return DetectExecHook(sample, search_length, heuristics,
                        PairHits(sample, search_length, 0x3D, 0x00));
}

Str255 DetectExecHook(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                      const PairHits& cmp_ax) {
  BoundedString<50> name;
  std::int32_t start = 0;
  for (;;) {
    std::int32_t window = static_cast<std::int32_t>(search_length) - start - 1;
    if (window <= 0) return Str255();
    std::uint16_t p = 0;
    if (!cmp_ax.Find(sample + start, "3d004b74", static_cast<std::uint16_t>(window), &p))
      return Str255();
    std::int32_t anchor = start + p - 1;
    std::uint16_t hash16 = ShiftSum16(sample + anchor);
    std::uint16_t hash8 = ShiftSum8(sample + anchor + 15);
    CodeLookup found = LookupCode(kExec1aTable, hash16, hash8);
    if (found.end()) return Str255();
    if (found.row != nullptr) name = CodeResultText(*found.row, hash8);
    if (name.empty() && heuristics)
      name = Str255("Type_Exec1a.") + HexStr(hash16, 4) + "-" + HexStr(hash8, 4);
    if (!name.empty()) return Str255(name);
    start = anchor + 1;
  }
}

}  // namespace varnox
