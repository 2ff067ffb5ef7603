// The file-infector code pattern detector.
//
// Each group of patterns is the skeleton of one kind of infection routine
// (find, open, write and close a file; a delta offset; the DTA and the file
// date; the multiplex interrupt; two droppers). The first group whose
// patterns are all in the sample decides: a hash of the code at a fixed
// distance from its match is looked up in the group's table, and with -heur
// a hash in no row still names the group's family.
#include "dos/file_infector.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "dos/file_infector_tables.h"
#include "dos/pair_index.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace file_infector {
namespace {

using InfectorName = BoundedString<kNameMax>;

// Each pattern is decoded while building; the search skips to its first byte.
constexpr HexBytes kFindFirst{"b44e"};            // MOV AH,4E
constexpr HexBytes kOpenReadWrite{"b8023d"};      // MOV AX,3D02
constexpr HexBytes kOpenAhAl{"b43db002"};         // MOV AH,3D / MOV AL,02
constexpr HexBytes kOpenAlAh{"b002b43d"};         // MOV AL,02 / MOV AH,3D
constexpr HexBytes kClose{"b43e"};                // MOV AH,3E
constexpr HexBytes kWrite{"b440"};                // MOV AH,40
constexpr HexBytes kCall0{"e80000"};              // CALL next instruction
constexpr HexBytes kMovCx3{"b90300"};             // MOV CX,0003
constexpr HexBytes kSubSi{"81ee"};                // SUB SI,imm16
constexpr HexBytes kSubBp{"81ed"};                // SUB BP,imm16
constexpr HexBytes kIvpLoop1{"882743e2"};         // MOV [BX],AH / INC BX / LOOP
constexpr HexBytes kIvpLoop2{"302446e2"};         // XOR [SI],AH / INC SI / LOOP
constexpr HexBytes kSetDta80{"b41aba8000cd21"};   // MOV AH,1A / MOV DX,0080 / INT 21
constexpr HexBytes kGetDate{"b80157"};            // MOV AX,5701
constexpr HexBytes kCloseCall{"b43ecd21"};        // MOV AH,3E / INT 21
constexpr HexBytes kSetDta{"b41a"};               // MOV AH,1A
constexpr HexBytes kJftEntry{"b82012"};           // MOV AX,1220
constexpr HexBytes kSftAddress{"b81612"};         // MOV AX,1216
constexpr HexBytes kJftByte{"268a1d"};            // MOV BL,ES:[DI]
constexpr HexBytes kPatchByte{"c6060001"};        // MOV BYTE [0100],
constexpr HexBytes kPatchWord101{"c7060101"};     // MOV WORD [0101],
constexpr HexBytes kPatchWord{"c7060001"};        // MOV WORD [0100],
constexpr HexBytes kPatchByte102{"c6060201"};     // MOV BYTE [0102],
constexpr HexBytes kDropperUnpack{"fec047e2f861c706"};  // INC AL / INC DI / LOOP / POPA / MOV WORD

// Where a search found its pattern, in sample offsets.
struct Match {
  bool found = false;
  std::int64_t at = 0;     // the pattern's first byte
  std::int64_t after = 0;  // the byte right after it
  explicit operator bool() const { return found; }
};

// A search for the marker among the length bytes from offset start; hits,
// when given, hold the places of the pattern's first two bytes.
Match Find(SamplePtr p, std::int64_t start, const HexBytes& pattern, std::uint16_t length,
           const PairHits* hits = nullptr) {
  std::uint16_t position = 0;
  Match m;
  const bool found = hits != nullptr ? hits->Find(p + start, pattern, length, &position)
                                     : FindHexBytes(p + start, pattern, length, &position);
  if (!found) return m;
  // position is the 1-based index, in the region, of the byte after the match.
  m.found = true;
  m.after = start + position - 1;
  m.at = m.after - pattern.size();
  return m;
}

template <std::size_t N>
InfectorName Named(const std::array<InfectorRow, N>& table, std::uint16_t key, bool heuristics,
                   const char* family) {
  if (const InfectorRow* row = FindRow<InfectorRow>(table, key)) return InfectorName(row->name);
  if (!heuristics) return {};
  return InfectorName(family) + HexStr(key, 4);
}

using Verdict = std::optional<InfectorName>;  // nullopt: the group's patterns are not all there

// Find first, open for reading and writing, close, write.
Verdict FindOpenReadWrite(SamplePtr p, std::uint16_t length, bool heuristics,
                  const PairHits& find_first) {
  Match find = Find(p, 0, kFindFirst, length, &find_first);
  if (!find) return std::nullopt;
  Match open = Find(p, find.at + 3, kOpenReadWrite, 128);
  if (!open || !Find(p, open.after, kClose, 128) || !Find(p, open.after, kWrite, 128))
    return std::nullopt;
  std::uint16_t key16 = ShiftSum16(p + (find.at + 7));
  if (Find(p, 0, kCall0, 64)) return Named(kReloc, key16, heuristics, "Type FReloc1.");
  if (Match count = Find(p, 9, kMovCx3, 128))
    return Named(kCount3, ShiftSum8(p + (count.at - 2)), heuristics, "Type File1a.");
  return Named(kOpenRw, key16, heuristics, "Type_File1b.");
}

// Find first, open with the access mode loaded into AL by itself, close, write.
Verdict FindOpenByAl(SamplePtr p, std::uint16_t length, bool heuristics,
                  const PairHits& find_first) {
  Match find = Find(p, 0, kFindFirst, length, &find_first);
  if (!find) return std::nullopt;
  Match open = Find(p, find.at + 3, kOpenAhAl, 128);
  if (!open) open = Find(p, find.at + 3, kOpenAlAh, 128);
  if (!open || !Find(p, open.after, kClose, 128) || !Find(p, open.after, kWrite, 128))
    return std::nullopt;
  std::uint16_t key16 = ShiftSum16(p + (find.at + 7));
  if (Find(p, 0, kCall0, 64)) {
    if (key16 == 0 || !heuristics) return InfectorName();
    return InfectorName("Type FReloc2.") + HexStr(key16, 4);
  }
  return Named(kOpenAl, key16, heuristics, "Type File2.");
}

// CALL 0 then SUB SI or BP of the load address.
Verdict DeltaOffset(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match call = Find(p, 0, kCall0, 32);
  if (!call) return std::nullopt;
  if (!Find(p, call.at + 4, kSubSi, 18) && !Find(p, call.at + 4, kSubBp, 18)) return std::nullopt;
  std::uint16_t key16 = ShiftSum16(p + (call.at + 5));
  if (const InfectorRow* row = FindRow<InfectorRow>(kDelta, key16)) return InfectorName(row->name);
  // The decryptor of this kit sits at the very end of the code read.
  if (length > 64) {
    std::int64_t tail = static_cast<std::int64_t>(length) - 81;
    if (Find(p, tail, kIvpLoop1, 80) || Find(p, tail, kIvpLoop2, 80)) return InfectorName("IVP");
  }
  if (!heuristics) return InfectorName();
  return InfectorName("Type_File03.") + HexStr(key16, 4);
}

// DTA set to 0080, then the file date read.
Verdict DtaThenDate(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match dta = Find(p, 0, kSetDta80, length);
  if (!dta || !Find(p, dta.at + 8, kGetDate, 128)) return std::nullopt;
  return Named(kDta, ShiftSum16(p + (dta.at + 13)), heuristics, "Type_DTA.");
}

// File date, close, and a DTA set near the start.
Verdict DateCloseDta(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match date = Find(p, 0, kGetDate, length);
  if (!date || !Find(p, date.at + 4, kCloseCall, 32)) return std::nullopt;
  Match dta = Find(p, 0, kSetDta, 256);
  if (!dta) return std::nullopt;
  return Named(kDate, ShiftSum16(p + (dta.at + 2)), heuristics, "Type_FamDumb.");
}

// The multiplex calls that reach a file's system file table entry.
Verdict Multiplex(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match mux = Find(p, 0, kJftEntry, length);
  if (!mux || !Find(p, mux.at + 4, kSftAddress, 32) || !Find(p, mux.at + 4, kJftByte, 32))
    return std::nullopt;
  return Named(kMultiplex, ShiftSum16(p + (mux.at + 5)), heuristics, "Type_Int2Fh.");
}

// A byte, then a word written over the start of a COM image.
Verdict Dropper1(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match patch = Find(p, 0, kPatchByte, length);
  if (!patch || !Find(p, patch.at + 4, kPatchWord101, 16)) return std::nullopt;
  return Named(kDropper1, ShiftSum8(p + (patch.at + 6)), heuristics, "Type Dropper1.");
}

// A word, then a byte written over the start of a COM image.
Verdict Dropper2(SamplePtr p, std::uint16_t length, bool heuristics, const PairHits&) {
  Match patch = Find(p, 0, kPatchWord, length);
  if (!patch || !Find(p, patch.at + 5, kPatchByte102, 12)) return std::nullopt;
  InfectorName name = Named(kDropper2, ShiftSum8(p + (patch.at + 6)), heuristics, "Type Dropper2.");
  // Code that unpacks itself this way is not one of these droppers.
  if (Find(p, 0, kDropperUnpack, length)) return InfectorName();
  return name;
}

Str255 Detect(SamplePtr p, std::uint16_t sample_length, bool heuristics) {
  if (sample_length < 8) return {};
  // The groups in their fixed order; the first whose patterns are all found
  // gives the verdict, even an empty one. Two of them begin with the same
  // search for MOV AH,4E, so its places are found once for both.
  constexpr Verdict (*kGroups[])(SamplePtr, std::uint16_t, bool, const PairHits&) = {
      FindOpenReadWrite, FindOpenByAl, DeltaOffset, DtaThenDate,
      DateCloseDta,      Multiplex,    Dropper1,    Dropper2,
  };
  const PairHits find_first(p, sample_length, kFindFirst.data()[0], kFindFirst.data()[1]);
  for (auto group : kGroups) {
    if (Verdict verdict = group(p, sample_length, heuristics, find_first)) return *verdict;
  }
  return {};
}

}  // namespace
}  // namespace file_infector

Str255 DetectFileInfector(SamplePtr p, std::uint16_t sample_length, bool heuristics) {
  return file_infector::Detect(p, sample_length, heuristics);
}

bool MayNameFileInfector(SamplePtr p, std::uint16_t sample_length) {
  using namespace file_infector;
  if (sample_length < 8) return false;
  // Each group names nothing unless its first search, from offset 0 over
  // the sample length or over 32 bytes, finds its pattern.
  static constexpr PairStart kFirsts[] = {
      {0xB44E},              // kFindFirst, two bytes
      {0xE800, 0x00, 0x00},  // kCall0
      {0xB41A, 0xBA, 0xBA},  // kSetDta80
      {0xB801, 0x57, 0x57},  // kGetDate
      {0xB820, 0x12, 0x12},  // kJftEntry
      {0xC606, 0x00, 0x00},  // kPatchByte
      {0xC706, 0x00, 0x00},  // kPatchWord
  };
  const std::int64_t last = std::max<std::int64_t>(static_cast<std::int64_t>(sample_length) - 2, 30);
  return p.offset() < 0 || MayHoldAnyStart(p, kFirsts, p.offset() + last);
}

}  // namespace varnox
