// Entry code that finds its own address with a CALL: a CALL over two data
// bytes, a CALL to the next instruction, a CALL followed by a near JMP, or
// CLD before such a CALL; named by hashes of the instructions after it.
#include <iterator>
#include "dos/call_skip.h"
#include "dos/table_rows.h"

#include <span>

#include "dos/key_table.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace {

using SkipName = BoundedString<50>;

// A key with a name; a null name is known code that names nothing.
struct NameRow {
  std::uint16_t key;
  const char* name;
};

template <std::size_t N>
constexpr bool NamesSound(const std::array<NameRow, N>& rows) {
  for (const NameRow& r : rows)
    if (r.name != nullptr && r.name[0] == '\0') return false;
  return KeysUnique(rows);
}

constexpr NameRow kTwoByteRows[] = {
#define TWO_BYTE_NAME(key, name) {key, name},
#define TWO_BYTE_NONE(key) {key, nullptr},
#include "dos/call_skip_two_byte.def"
#undef TWO_BYTE_NAME
#undef TWO_BYTE_NONE
};
constexpr auto kTwoByte = SortedByKey(kTwoByteRows);
static_assert(NamesSound(kTwoByte), "one row per K1");

constexpr NameRow kAddSiRows[] = {
#define ADD_SI_NAME(key, name) {key, name},
#include "dos/call_skip_add_si.def"
#undef ADD_SI_NAME
};
constexpr auto kAddSi = SortedByKey(kAddSiRows);
static_assert(NamesSound(kAddSi), "one row per K3");

constexpr NameRow kPopAxRows[] = {
#define POP_AX_NAME(key, name) {key, name},
#include "dos/call_skip_pop_ax.def"
#undef POP_AX_NAME
};
constexpr auto kPopAx = SortedByKey(kPopAxRows);
static_assert(NamesSound(kPopAx), "one row per K4");

constexpr NameRow kSubBpRows[] = {
#define SUB_BP_NAME(key, name) {key, name},
#define SUB_BP_NONE(key) {key, nullptr},
#include "dos/call_skip_sub_bp.def"
#undef SUB_BP_NAME
#undef SUB_BP_NONE
};
constexpr auto kSubBp = SortedByKey(kSubBpRows);
static_assert(NamesSound(kSubBp), "one row per K5");

struct PairRow {
  std::uint16_t key;  // H8
  std::uint16_t h16;
  bool any;           // the name whatever H16 is
  const char* name;
};

constexpr PairRow kPairRows[] = {
#define PAIR_NAME(h8, h16, name) {h8, h16, false, name},
#define PAIR_ANY(h8, name) {h8, 0, true, name},
#include "dos/call_skip_pair.def"
#undef PAIR_NAME
#undef PAIR_ANY
};
constexpr auto kPair = SortedByKey(kPairRows);

// Within one H8 either a single any row or pair rows with distinct H16.
template <std::size_t N>
constexpr bool PairsSound(const std::array<PairRow, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].name == nullptr || rows[i].name[0] == '\0') return false;
    for (std::size_t j = i + 1; j < N && rows[j].key == rows[i].key; ++j)
      if (rows[i].any || rows[j].any || rows[i].h16 == rows[j].h16) return false;
  }
  return true;
}
static_assert(PairsSound(kPair), "an H8 with an any row has no other row; H16 values differ");

struct Key9Row {
  std::uint16_t key;  // L
  std::uint16_t high;  // U
  const char* name;
  const char* other;  // any other U
};

constexpr Key9Row kKey9Rows[] = {
#define KEY9_NAME(low, high, name, other) {low, high, name, other},
#include "dos/call_skip_key9.def"
#undef KEY9_NAME
};
constexpr auto kKey9 = SortedByKey(kKey9Rows);
static_assert(KeysUnique(kKey9), "one row per low word");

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
  for (std::int64_t j = start; j <= skip_len + 14; ++j) {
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

Str255 DetectCallSkip(SamplePtr sample) { return Str255(CallSkip(sample)); }

// The rows of this file's built-in tables, for the header's count.
std::size_t CallSkipTableRows() {
  return std::size(kTwoByteRows) +
         std::size(kAddSiRows) +
         std::size(kPopAxRows) +
         std::size(kSubBpRows) +
         std::size(kPairRows) +
         std::size(kKey9Rows);
}

}  // namespace varnox
