// The name tables of the kit-virus and decryptor-loop detectors, compiled
// from the kit_virus_*.def rows beside them and sorted by key at build time.
#ifndef VARNOX_DOS_KIT_VIRUS_TABLES_H_
#define VARNOX_DOS_KIT_VIRUS_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

namespace varnox::kit_virus {

// The delta-block detector builds its names in 50-byte strings, the loop
// detector its names in 40 bytes.
inline constexpr std::size_t kNameMax = 50;
inline constexpr std::size_t kLoopNameMax = 40;

// A key with a name; a null name is known code that names nothing.
struct NameRow {
  std::uint16_t key;
  const char* name;
};

// What follows the delta block.
enum class DeltaKind : std::uint8_t { kName, kSub, kVcl };
// Which second key a sub-table row is looked up with.
enum class SubKey : std::uint8_t { kKeyD, kKeyG, kKeyM };

struct DeltaRow {
  std::uint16_t key;  // KeyB
  DeltaKind kind;
  SubKey sub;
  const char* name;    // kName: the name; kSub: the prefix of a key in no row
  const char* suffix;  // kSub: the suffix of a key in no row
};

#define DELTA_NAME(key, name) {key, DeltaKind::kName, SubKey::kKeyD, name, ""},
#define DELTA_SUB(key, sub, prefix, suffix) {key, DeltaKind::kSub, SubKey::k##sub, prefix, suffix},
#define DELTA_VCL(key) {key, DeltaKind::kVcl, SubKey::kKeyD, "", ""},
inline constexpr auto kDelta = SortedTable<DeltaRow>({  // one delta-block row per KeyB
#include "dos/kit_virus_delta.def"
}, UniqueKeys{});
#undef DELTA_NAME
#undef DELTA_SUB
#undef DELTA_VCL

// Keyed on KeyB in the high and the second key in the low 16 bits.
struct SubRow {
  std::uint32_t key;
  const char* name;  // null: names nothing
  bool vetoed;       // the name holds unless the 16 bytes from the POP hash to veto
  std::uint16_t veto;
};

constexpr std::uint32_t SubRowKey(std::uint16_t key_b, std::uint16_t key) {
  return static_cast<std::uint32_t>(key_b) << 16 | key;
}

// Every sub-table row belongs to a delta row that leads to a sub-table.
constexpr bool SubRowsHaveParents(std::span<const SubRow> rows) {
  for (const SubRow& r : rows) {
    const DeltaRow* parent =
        FindRow<DeltaRow>(kDelta, static_cast<std::uint16_t>(r.key >> 16));
    if (parent == nullptr || parent->kind != DeltaKind::kSub) return false;
  }
  return true;
}

#define SUB_NAME(key_b, key, name) {SubRowKey(key_b, key), name, false, 0},
#define SUB_NONE(key_b, key) {SubRowKey(key_b, key), nullptr, false, 0},
#define SUB_NAME_UNLESS(key_b, key, name, veto) {SubRowKey(key_b, key), name, true, veto},
inline constexpr auto kSub = SortedTable<SubRow>({  // one row per KeyB and second key
#include "dos/kit_virus_delta_sub.def"
}, UniqueKeys{}, SubRowsHaveParents, NamesSound{.max = kNameMax, .null_names_nothing = true});
#undef SUB_NAME
#undef SUB_NONE
#undef SUB_NAME_UNLESS

struct VclRow {
  std::uint16_t key;  // KeyH
  const char* name;
  bool with_letter;  // append "A" + KeyH mod 26
};

#define VCL_NAME(key, name) {key, name, false},
#define VCL_LETTER(key, name) {key, name, true},
inline constexpr auto kVcl = SortedTable<VclRow>({  // one VCL row per KeyH
#include "dos/kit_virus_vcl.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
#undef VCL_NAME
#undef VCL_LETTER

// name null: the word of the delta block's SUB decides (the immediate table).
#define CALL_NAME(key, name) {key, name},
#define CALL_BY_IMMEDIATE(key) {key, nullptr},
inline constexpr auto kSecondCall = SortedTable<NameRow>({  // one row per displacement
#include "dos/kit_virus_second_call.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax, .null_names_nothing = true});
#undef CALL_NAME
#undef CALL_BY_IMMEDIATE

struct ImmediateRow {
  std::uint16_t key;
  const char* name;
  bool size;  // name + " (" + decimal + ")"
};

#define IMM_NAME(key, name) {key, name, false},
#define IMM_SIZE(key, name) {key, name, true},
inline constexpr auto kImmediate = SortedTable<ImmediateRow>({  // one row per SUB immediate
#include "dos/kit_virus_immediate.def"
}, UniqueKeys{}, NamesSound{.max = kNameMax});
#undef IMM_NAME
#undef IMM_SIZE

#define LOOP_OP_NAME(key, name) {key, name},
#define LOOP_OP_NONE(key) {key, nullptr},
inline constexpr auto kLoopOp = SortedTable<NameRow>({  // one short-loop row per KeyB2
#include "dos/kit_virus_loop_op.def"
}, UniqueKeys{}, NamesSound{.max = kLoopNameMax, .null_names_nothing = true});
#undef LOOP_OP_NAME
#undef LOOP_OP_NONE

#define LOOP_BODY_NAME(key, name) {key, name},
inline constexpr auto kLoopBody = SortedTable<NameRow>({  // one loop row per KeyP
#include "dos/kit_virus_loop_body.def"
}, UniqueKeys{}, NamesSound{.max = kLoopNameMax, .null_names_nothing = true});
#undef LOOP_BODY_NAME

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount =
    RowCount(kDelta, kSub, kVcl, kSecondCall, kImmediate, kLoopOp, kLoopBody);

}  // namespace varnox::kit_virus

#endif  // VARNOX_DOS_KIT_VIRUS_TABLES_H_
