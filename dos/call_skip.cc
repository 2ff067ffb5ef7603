// Entry code that finds its own address with a CALL: a CALL over two data
// bytes, a CALL to the next instruction, a CALL followed by a near JMP, or
// CLD before such a CALL; named by hashes of the instructions after it.
#include "dos/call_skip.h"

#include <span>

#include "dos/byte_lanes.h"
#include "dos/call_skip_tables.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace call_skip {
namespace {

using SkipName = BoundedString<kNameMax>;

SkipName NameOf(std::span<const NameRow> table, std::uint16_t key) {
  const NameRow* row = FindRow<NameRow>(table, key);
  return row == nullptr || row->name == nullptr ? SkipName() : SkipName(row->name);
}

SkipName Family(const char* prefix, std::uint16_t key) {
  SkipName name = prefix;
  name += HexStr(key, 4);
  return name;
}

bool IsPopOrPushSi(std::uint8_t v) { return v == 0x56 || (v >= 0x58 && v <= 0x5F); }

// Stage 3: the instructions after the CALL at f, each test in turn until one
// gives a name.
SkipName AfterCall(SamplePtr f) {
  if (f[4] == 0x81 && f[5] == 0xC6) {  // ADD SI,imm16
    SkipName name = NameOf(kAddSi, ShiftSum8(f + 8));
    if (!name.empty()) return name;
  }
  if (f[3] == 0x58 && f[4] == 0x8B && f[5] == 0xE8) {  // POP AX / MOV BP,AX
    std::uint16_t k4 = static_cast<std::uint16_t>(ShiftSum4(f + 7) + f[6]);
    SkipName name = NameOf(kPopAx, k4);
    return name.empty() ? Family("Type_FamAX.", k4) : name;
  }
  if (f[4] == 0x81 && f[5] == 0xED &&  // SUB BP,imm16
      ((f[8] == 0x89 && f[9] == 0xA6) || (f[8] == 0x1E && f[9] == 0x06))) {
    std::uint16_t k5 = ShiftSum8(f + 8);
    const NameRow* row = FindRow<NameRow>(kSubBp, k5);
    if (row == nullptr) return Family("Type_FamHtTM.", k5);
    if (row->name != nullptr) return row->name;
  }

  std::uint16_t h8 = ShiftSum8(f + 1);
  std::uint16_t h16 = ShiftSum16(f + 1);
  for (const PairRow& row : RowsWithKey<PairRow>(kPair, h8))
    if (row.any || row.h16 == h16) return row.name;

  std::uint32_t key9 = 0;
  for (int i = 1; i <= 9; ++i) key9 = key9 * 16 + f[i];
  if (const Key9Row* row = FindRow<Key9Row>(kKey9, static_cast<std::uint16_t>(key9))) {
    return static_cast<std::uint16_t>(key9 >> 16) == row->high ? row->name : row->other;
  }
  return SkipName();
}

// Whether offsets from ... last of raw hold a CALL (E8) or CLD (FC), the
// first byte of every form stage 2 looks for, sixteen offsets a step; it
// reads offsets up to last + 15.
bool MayHoldCallStart(const std::uint8_t* raw, std::int64_t from, std::int64_t last) {
  const ByteLanes call = SplatLanes(0xE8), cld = SplatLanes(0xFC);
  for (std::int64_t i = from; i <= last; i += 16) {
    const ByteLanes b = LoadLanes(raw + i);
    std::uint32_t bits = LaneBits(reinterpret_cast<ByteLanes>((b == call) | (b == cld)));
    if (last - i < 15) bits &= (std::uint32_t{1} << (last - i + 1)) - 1;
    if (bits != 0) return true;
  }
  return false;
}

SkipName CallSkip(SamplePtr p) {
  // Stage 1: a CALL over two bytes in the first four offsets.
  for (int e = 0; e <= 3; ++e) {
    if (p[e] == 0xE8 && p[e + 1] == 0x02 && p[e + 2] == 0x00 && IsPopOrPushSi(p[e + 5])) {
      SkipName name = NameOf(kTwoByte, ShiftSum8(p + e + 6));
      if (!name.empty()) return name;
    }
  }

  // Stage 2: the CALL, from the start or from the target of a short jump
  // over a data block, through 15 offsets past the jump's length.
  std::int64_t skip_len = 0;
  std::int64_t start = 0;
  if ((p[0] == 0xEB && p[1] < 127) || (p[0] == 0xE9 && p[1] < 127 && p[2] == 0x00)) {
    skip_len = p[1];
    start = p[1];
  }
  const std::int64_t last = skip_len + 14;
  if (const std::uint8_t* raw = p.Window(last + 15); raw != nullptr && !MayHoldCallStart(raw, start, last))
    return SkipName();
  for (std::int64_t j = start; j <= last; ++j) {
    SamplePtr f = p + j;
    bool found =
        (f[0] == 0xE8 && f[1] == 0x00 && f[2] == 0x00 &&
         (f[3] == 0x56 || f[3] == 0x87 || f[3] == 0x8B || (f[3] >= 0x58 && f[3] <= 0x5F))) ||
        (f[0] == 0xE8 && f[1] > 0x02 && f[2] == 0x00 && f[3] == 0xE9) ||
        (f[0] == 0xE8 && f[1] == 0x02 && f[2] == 0x00 && f[3] == 0xEB && f[4] < 0x80) ||
        (f[0] == 0xFC && f[1] == 0xE8 && f[4] == 0xBE && f[11] == 0xFF && f[12] == 0xE6);
    if (found) return AfterCall(f);  // Stage 3
  }
  return SkipName();
}

}  // namespace
}  // namespace call_skip

Str255 DetectCallSkip(SamplePtr sample) { return Str255(call_skip::CallSkip(sample)); }

}  // namespace varnox
