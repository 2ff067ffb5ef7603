// Memory-block and file-handle install code near the entry: four chains of
// byte searches, each naming what it finds through its own code table.
#include "cascade/resident_code.h"

#include <string_view>

#include "cascade/chain_search.h"
#include "cascade/code_table.h"
#include "cascade/resident_code_tables.h"
#include "dos/pattern.h"
#include "text/table.h"

namespace varnox {
namespace {

// The tables, from resident_code_tables.h.
using resident_code::Hash8Row;
using resident_code::kFileOpen;
using resident_code::kFileOpenHash8;
using resident_code::kMcb1;
using resident_code::kMcb2;
using resident_code::kMcb2Hash8;
using resident_code::kMcb3;

// The text of the row a lookup found; empty when no row applies.
Str255 RowText(const CodeLookup& found, std::uint16_t hash8) {
  return found.row != nullptr ? CodeResultText(*found.row, hash8) : Str255();
}

// Memory-block rules name an unlisted hash16 by its hashes with or without
// the heuristics flag: clean programs seldom edit memory control blocks.
Str255 NameOrHeuristic(std::span<const CodeRow> table, std::string_view prefix,
                       std::uint16_t hash16, std::uint16_t hash8) {
  CodeLookup found = LookupCode(table, hash16, hash8);
  if (!found.listed) return KeyedName(prefix, hash16, hash8);
  return RowText(found, hash8);
}

// Writes block type 5Ah, owner 0008h and a size into a memory control block.
Str255 WritesMemoryBlock(SamplePtr s, std::uint16_t search_length) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "c60600005a", search_length, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "c70601000800", 15, &p)) return Str255();
  if (!FindInChain(s, p1 + p - 1, "c7060300", 24, &p)) return Str255();
  return NameOrHeuristic(kMcb1, "Type_MCB1.", ShiftSum16(s + (p1 + 13)), ShiftSum8(s + (p1 + 17)));
}

// Shrinks the memory block and the program's top-of-memory word, then moves
// values into a byte and a word. Each later search starts at the first
// match's position plus the previous search's position, which need not be
// where the previous match ended.
Str255 ShrinksMemoryBlock(SamplePtr s, std::uint16_t search_length) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "832e0300", search_length, &p1)) return Str255();
  if (!FindInChain(s, p1, "832e1200", 6, &p)) return Str255();
  if (!FindInChain(s, p1 + p - 1, "a11200", 12, &p)) return Str255();
  if (!FindInChain(s, p1 + p + 2, "c606", 20, &p)) return Str255();
  if (!FindInChain(s, p1 + p + 3, "c706", 20, &p)) return Str255();
  std::uint16_t hash16 = ShiftSum16(s + (p1 - 1));
  std::uint16_t hash8 = ShiftSum8(s + (p1 + p + 4));
  CodeLookup found = LookupCode(kMcb2, hash16, hash8);
  if (found.listed) return RowText(found, hash8);
  if (const Hash8Row* row = FindRow<Hash8Row>(kMcb2Hash8, hash8)) return Str255(row->name);
  return KeyedName("Type_MCB2.", hash16, hash8);
}

// Checks for the last memory block, then shrinks it and the top-of-memory
// word. hash8 lies at the third search's position counted from the sample
// start, not from the search's own start.
Str255 ChecksLastMemoryBlock(SamplePtr s, std::uint16_t search_length) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "803e00005a", search_length, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "812e0300", 32, &p)) return Str255();
  if (!FindInChain(s, p1 - 1, "812e1200", 32, &p)) return Str255();
  return NameOrHeuristic(kMcb3, "Type_MCB3.", ShiftSum16(s + (p1 + 3)), ShiftSum8(s + (p + 3)));
}

// Opens a file for reading and writing, reads, writes and closes it. The
// write is looked for past the read, the close again from the open.
Str255 RewritesFile(SamplePtr s, std::uint16_t search_length, bool heuristics) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "b8023d", search_length, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "b43f", 128, &p)) return Str255();
  if (!FindInChain(s, p1 + p - 1, "b440", 128, &p)) return Str255();
  if (!FindInChain(s, p1 - 1, "b43e", 128, &p)) return Str255();
  std::uint16_t hash16 = ShiftSum16(s + (p1 - 1));
  std::uint16_t hash8 = ShiftSum8(s + (p1 + p - 1));
  Str255 name = RowText(LookupCode(kFileOpen, hash16, hash8), hash8);
  if (name.empty()) {
    if (const Hash8Row* row = FindRow<Hash8Row>(kFileOpenHash8, hash8)) name = row->name;
  }
  if (name.empty() && heuristics) name = KeyedName("Type_FileOpen.", hash16, hash8);
  return name;
}

}  // namespace

// The rules run in order; the first that names something wins, and the last
// one's result, empty or not, is the answer.
Str255 DetectResidentCode(SamplePtr sample, std::uint16_t search_length, bool heuristics) {
  Str255 name = WritesMemoryBlock(sample, search_length);
  if (name.empty()) name = ShrinksMemoryBlock(sample, search_length);
  if (name.empty()) name = ChecksLastMemoryBlock(sample, search_length);
  if (name.empty()) name = RewritesFile(sample, search_length, heuristics);
  return name;
}

}  // namespace varnox
