// Boot-sector code at the entry: six chains of byte searches, each named
// through a two-key code table, and the emulation of one boot loader.
#include "cascade/boot_code.h"

#include <array>
#include <span>
#include <string_view>

#include "cascade/boot_code_tables.h"
#include "cascade/chain_search.h"
#include "cascade/code_table.h"
#include "dos/pattern.h"
#include "text/table.h"

namespace varnox {
namespace {

// The tables, from boot_code_tables.h.
using boot_code::RangeRow;
using boot_code::kBoot1;
using boot_code::kBoot2;
using boot_code::kBoot2Ranges;
using boot_code::kBoot3;
using boot_code::kBoot3Ranges;
using boot_code::kBoot4;
using boot_code::kBoot5;
using boot_code::kBoot6;

// A boot table: code rows, and the range rows of the key1 values they do not list.
struct BootTable {
  std::span<const CodeRow> rows;
  std::span<const RangeRow> ranges;
};

constexpr BootTable kTable1{kBoot1, {}};
constexpr BootTable kTable2{kBoot2, kBoot2Ranges};
constexpr BootTable kTable3{kBoot3, kBoot3Ranges};
constexpr BootTable kTable4{kBoot4, {}};
constexpr BootTable kTable5{kBoot5, {}};
constexpr BootTable kTable6{kBoot6, {}};

// The name a table gives the pair (" " for known harmless code); empty when
// key1 is unlisted or no row of its entry matches key2.
Str255 TableName(const BootTable& table, std::uint16_t key1, std::uint16_t key2) {
  CodeLookup found = LookupCode(table.rows, key1, key2);
  if (found.row != nullptr) return CodeResultText(*found.row, key2);
  for (const RangeRow& row : RowsWithKey(table.ranges, key1))
    if (key2 >= row.low && key2 <= row.high) return Str255(row.name);
  return Str255();
}

// One search of a rule's "first that is found of" list.
struct Alternative {
  HexBytes pattern;
  std::int64_t start;
  std::uint16_t window;
};

// Tries the alternatives in the order given and takes the first found, even
// where a later one lies nearer the start.
bool FindFirstOf(SamplePtr s, std::span<const Alternative> alternatives, std::uint16_t* p) {
  for (const Alternative& a : alternatives)
    if (FindInChain(s, a.start, a.pattern, a.window, p)) return true;
  return false;
}

// Each rule below returns the name it gives once its chain is complete, or
// empty. `w` is the window of the searches from the sample start.

// Shifts a memory size in kilobytes into a segment (CL := 6, SHL AX,CL)
// and compares AH with 2, the disk read function.
Str255 ShiftedMemorySize(SamplePtr s, std::uint16_t w) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "b106d3e0", w, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "80fc02", 128, &p)) return Str255();
  std::uint16_t key1 = ShiftSum8(s + (p1 + 4));
  std::uint16_t key2 = ShiftSum8(s + (p1 + p + 2));
  Str255 name = TableName(kTable1, key1, key2);
  return name.empty() ? KeyedName("Type_GenericBoot1.", key1, key2) : name;
}

// Stores a reduced memory size to [0413h] and writes sectors or checks for
// the hard disk. Without the heuristics flag only the key1 values typical of
// boot viruses are named by their keys.
Str255 StoredMemorySize(SamplePtr s, std::uint16_t w, bool heuristics) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "a31304", w, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "b106d3e0", 32, &p)) return Str255();
  const Alternative writes[] = {{"b80103", 0, w}, {"81fa8000", 0, w}, {"80fa80", 0, w}};
  if (!FindFirstOf(s, writes, &p)) return Str255();
  std::uint16_t key1 = ShiftSum8(s + (p1 - 1));
  std::uint16_t key2 = ShiftSum8(s + (p - 1));
  Str255 name = TableName(kTable2, key1, key2);
  if (name.empty() && (heuristics || key1 > 0xFE00 || (key1 & 0xE700) == 0xE300 || key1 == 0xD1F8))
    name = KeyedName("Type_GenericBoot2.", key1, key2);
  return name;
}

// Takes a kilobyte from [0413h] and asks interrupt 12h for the memory size.
// key2 lies at the interrupt search's position counted from the sample start.
Str255 DecrementedMemorySize(SamplePtr s, std::uint16_t w) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "ff0e1304", w, &p1)) return Str255();
  if (!FindInChain(s, p1 - 1, "cd12", 32, &p)) return Str255();
  std::uint16_t key1 = ShiftSum8(s + (p1 - 1));
  std::uint16_t key2 = ShiftSum8(s + (p - 1));
  Str255 name = TableName(kTable3, key1, key2);
  return name.empty() ? KeyedName("Type_GenericBoot3.", key1, key2) : name;
}

// Reads and writes one sector starting at sector 1 (CX := 0001h, AX := 0201h,
// AX := 0301h). Unlisted code is named only with the heuristics flag, or
// for the one key2 that stands for a known family.
Str255 SectorCopy(SamplePtr s, std::uint16_t w, bool heuristics) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "b90100", w, &p1)) return Str255();
  if (!FindInChain(s, 0, "b80102", w, &p)) return Str255();
  if (!FindInChain(s, 0, "b80103", w, &p)) return Str255();
  std::uint16_t key1 = ShiftSum16(s + (p1 - 1));
  std::uint16_t key2 = ShiftSum16(s + (p - 1));
  Str255 name = TableName(kTable4, key1, key2);
  if (name.empty() && (heuristics || key2 == 0x4D78)) name = KeyedName("Type_GenericBoot4.", key1, key2);
  return name;
}

// Loads the memory size from [0413h] and turns it into a segment, reads the
// clock or asks for the drive parameters. key2 lies at the second search's
// position counted from the sample start.
Str255 LoadedMemorySize(SamplePtr s, std::uint16_t w) {
  std::uint16_t p1, p;
  if (!FindInChain(s, 0, "a11304", w, &p1)) return Str255();
  const Alternative uses[] = {{"d3c08ec0", p1 - 1, 64},
                              {"d3e08ec0", p1 - 1, 64},
                              {"b404cd1a", p1 - 1, 64},
                              {"b408cd13", p1 - 1, 64}};
  if (!FindFirstOf(s, uses, &p)) return Str255();
  std::uint16_t key1 = ShiftSum8(s + (p1 - 1));
  std::uint16_t key2 = ShiftSum8(s + (p - 1));
  Str255 name = TableName(kTable5, key1, key2);
  return name.empty() ? KeyedName("Type_GenericBoot5.", key1, key2) : name;
}

// Compares AH with 2, writes sectors (AX := 0301h), and then compares AH with
// 3, checks a word for the program-file signature "MZ", or points SI at the
// interrupt 13h vector.
Str255 ExeHeaderCheck(SamplePtr s, std::uint16_t w, const PairHits& cmp_ah) {
  std::uint16_t p1, p;
  if (!cmp_ah.Find(s, "80fc02", w, &p1)) return Str255();
  if (!FindInChain(s, 0, "b80103", w, &p)) return Str255();
  const Alternative checks[] = {{"80fc03", 0, w}, {"813f4d5a", 0, w}, {"be4c00", 0, p1}};
  if (!FindFirstOf(s, checks, &p)) return Str255();
  std::uint16_t key1 = ShiftSum8(s + (p1 - 1));
  std::uint16_t key2 = ShiftSum8(s + (p - 1));
  Str255 name = TableName(kTable6, key1, key2);
  return name.empty() ? KeyedName("Type_GenericExeHeader.", key1, key2) : name;
}

// The boot loader that sets up its stack below 7C00h, points ES at it and
// reads three sectors to 7C00h: the register loads right after the stack
// set-up are followed until an INT with AX = 0203h and BX = 7C00h.
bool IsMolochLoader(SamplePtr s) {
  if (s[8] != 0x16 || s[9] != 0x07) return false;  // PUSH SS, POP ES
  std::uint16_t p;
  if (!FindInChain(s, 0, "fa33c08ed0bc007c", 5, &p)) return false;
  std::uint8_t reg[8] = {};  // AL CL DL BL AH CH DH BH, as numbered in the opcodes
  auto byte_at = [&](int i) { return s[i - 1]; };  // i counts from 1
  bool found = false;
  // One instruction per step, from the third byte after the set-up (the
  // first two are PUSH SS, POP ES); steps go on while the next one starts
  // at p + 22 or before, whatever the last one read past that.
  int i = p + 2;
  do {
    std::uint8_t b = byte_at(i);
    if (b >= 0xB0 && b <= 0xB7) {  // MOV r8,imm8
      ++i;
      reg[b - 0xB0] = byte_at(i);
    } else if (b >= 0xB8 && b <= 0xBB) {  // MOV r16,imm16 for AX, CX, DX, BX
      int r = b - 0xB8;
      ++i;
      reg[r] = byte_at(i);
      ++i;
      reg[r + 4] = byte_at(i);
    } else if (b == 0x8B) {  // the loader's MOV BX,SP: SP is 7C00h
      ++i;
      reg[3] = 0x00;
      reg[7] = 0x7C;
    } else if (b == 0xCD && reg[3] == 0x00 && reg[7] == 0x7C && reg[0] == 0x03 && reg[4] == 0x02) {
      found = true;
      i += 20;
    }
    ++i;
  } while (i <= p + 22);
  return found;
}

}  // namespace

// Rules 1 to 6 run while no name is found; the loader emulation runs in every
// case and its name replaces any other.
Str255 DetectBootCode(SamplePtr sample, std::uint16_t search_length, bool heuristics) {
  return DetectBootCode(sample, search_length, heuristics,
                        PairHits(sample, search_length, 0x80, 0xFC));
}

Str255 DetectBootCode(SamplePtr sample, std::uint16_t search_length, bool heuristics,
                      const PairHits& cmp_ah) {
  const std::uint16_t w = static_cast<std::uint16_t>(search_length - 1);
  BoundedString<50> name = ShiftedMemorySize(sample, w);
  if (name.empty()) name = StoredMemorySize(sample, w, heuristics);
  if (name.empty()) name = DecrementedMemorySize(sample, w);
  if (name.empty()) name = SectorCopy(sample, w, heuristics);
  if (name.empty()) name = LoadedMemorySize(sample, w);
  if (name.empty()) name = ExeHeaderCheck(sample, w, cmp_ah);
  if (IsMolochLoader(sample)) name = "Moloch";
  return Str255(name);
}

}  // namespace varnox
