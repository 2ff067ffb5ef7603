// Decryptor loops of kit-made viruses and the delta-offset start (CALL $+3 /
// POP / SUB) that kit output and many other viruses share.
#include "dos/kit_virus.h"

#include <span>

#include "dos/kit_virus_tables.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace kit_virus {
namespace {

using KitName = BoundedString<kNameMax>;
using LoopName = BoundedString<kLoopNameMax>;

// ---------------------------------------------------------------------------
// Byte classes

bool InRange(std::uint8_t v, std::uint8_t lo, std::uint8_t hi) { return v >= lo && v <= hi; }
// MOV r16,imm16.
bool IsMovImm(std::uint8_t v) { return InRange(v, 0xB8, 0xBF); }
// A ModRM byte naming a register with itself (AX,AX ... DI,DI, not SP).
bool IsSelfModrm(std::uint8_t v) {
  return v == 0xC0 || v == 0xC9 || v == 0xD2 || v == 0xDB || v == 0xED || v == 0xF6 || v == 0xFF;
}
bool IsSegmentPrefix(std::uint8_t v) { return v == 0x26 || v == 0x2E || v == 0x36 || v == 0x3E; }

bool Found(SamplePtr region, const HexBytes& pattern, std::uint16_t length) {
  std::uint16_t position = 0;
  return FindHexBytes(region, pattern, length, &position);
}

// ---------------------------------------------------------------------------
// Decryptor loops

// The result of a loop with two or more INC/XOR/ADD steps between the
// decryption instruction and the backward jump.
LoopName NameLongLoop(SamplePtr p, std::int64_t base, bool heuristics) {
  LoopName name = "PS-MPC";
  if (p[base + 3] == 0xB9) {
    std::uint8_t op = p[base + 6];
    if (op == 0x2E || op == 0x80 || op == 0x81) {
      // MOV CX,count: the count of words gives the length of the code.
      std::uint32_t z = static_cast<std::uint32_t>(p.Word(base + 4)) * 2 + 15;
      if (z > 200 && z < 1200) {
        name = "PS-MPC (";
        name += FormatNum16(static_cast<std::int16_t>(z));
        name += ")";
      }
    }
  }
  std::uint16_t key_p;
  if (p[base + 13] == 0xE2 && p[base + 3] == 0xB9)
    key_p = static_cast<std::uint16_t>(ShiftSum4(p + base + 3) + ShiftSum4(p + base + 11) +
                                       8 * p[base]);
  else
    key_p = static_cast<std::uint16_t>(ShiftSum4(p + base) + ShiftSum4(p + base + 12) +
                                       p[base + 7]);
  if (const NameRow* row = FindRow<NameRow>(kLoopBody, key_p)) return row->name;
  if (!heuristics) return name;
  LoopName family = "Type ";
  family += name;
  family += "(A).";
  family += HexStr(key_p, 4);
  return family;
}

LoopName PsMpcLoop(SamplePtr p, bool heuristics) {
  if (IsMovImm(p[0]) && IsMovImm(p[3]) && p[6] == 0xB8 && p[9] == 0x2E && p[10] == 0x31 &&
      p[11] == 0x07)
    return "BW";

  std::int64_t s = 0;
  std::int64_t m = 0;
  std::int64_t base = 0;
  int n = 0;
  bool loop_ok = false;
  // Up to three attempts at s = 0, 1, 2; a candidate's set-up moves s on, so
  // fewer attempts remain once s passes 2. Each candidate is checked for a
  // few known decryptors, then walked from its decryption instruction to the
  // backward jump.
  for (int attempt = 0; attempt < 3 && !loop_ok && s <= 2; ++attempt) {
    bool candidate = false;
    // MOV r,imm / a register zeroed / 80-81 on a register.
    if (IsMovImm(p[s]) &&
        (p[s + 3] == 0x29 || p[s + 3] == 0x2B || p[s + 3] == 0x31 || p[s + 3] == 0x33) &&
        IsSelfModrm(p[s + 4]) && (p[s + 5] == 0x80 || p[s + 5] == 0x81) && p[s + 6] >= 0xC0) {
      candidate = true;
      s += 3;
    }
    // Two set-up instructions.
    if (IsMovImm(p[s]) && (p[s + 3] == 0x8B || IsMovImm(p[s + 3]))) candidate = true;

    if (candidate) {
      if (p[s + 8] == 0x8B && p[s + 11] == 0x81 && p[s + 3] == 0x8B) s += 4;
      if (p[s + 8] == 0xF7 && p[s + 9] == 0xD9 && p[s + 3] == 0x8B) s += 4;
      if (p[s + 6] == 0xE2 && p[s + 7] == 0xFE && InRange(p[s + 8], 0x40, 0x4F)) s += 3;
      if (p[s + 6] == 0x85 && p[s + 7] > 0xE0) s += 2;
      base = s;
      m = s + 6;

      if (p[m] == 0xEB && p[m + 1] == 0xFC && p[m + 2] == 0x80 && p[m + 5] == 0xEB &&
          p[m + 6] == 0xF4)
        return "VCL.AntiDebug";
      if (IsMovImm(p[m]) && p[m + 3] == 0xF7 && p[m + 4] == 0x84 &&
          (p[m + 11] == 0x09 || InRange(p[m + 11], 0x40, 0x4F))) {
        std::uint16_t key_f = static_cast<std::uint16_t>(p[m + 13] << 8 | p[m + 14]);
        if (key_f == 30198) return "Sirius";
        LoopName family = "FamG.";
        family += HexStr(key_f, 4);
        return family;
      }
      if (p[m] == 0xB9 && p[m + 3] == 0xFC && p[m + 4] == 0xAC && p[m + 5] == 0x34 &&
          p[m + 7] == 0xAA)
        return "Skism.Bomb";

      if (IsSegmentPrefix(p[m])) m += 1;
      if (p[m] == 0x80 || p[m] == 0x81) loop_ok = true;
      m += 4;
      // Count the pointer and counter steps up to a backward JNZ or LOOP; a
      // loop further away than nine bytes is not this kind of decryptor.
      n = 0;
      for (int t = 0;; ++t) {
        if (t > 8) {
          loop_ok = false;
          break;
        }
        std::uint8_t v = p[m + t];
        if (v == 0x31 || InRange(v, 0x40, 0x47)) n += 1;
        else if (v == 0x83) n += 2;
        std::uint8_t next = p[m + t + 1];
        if ((next == 0x75 || next == 0xE2) && p[m + t + 2] > 0xE0) break;
      }
    }
    s += 1;
  }
  if (!loop_ok) return LoopName();

  if (n <= 1) {
    std::uint16_t key_b2 = static_cast<std::uint16_t>(64 * p[m + 2] + 16 * p[m + 1] + p[m]);
    if (const NameRow* row = FindRow<NameRow>(kLoopOp, key_b2))
      return row->name == nullptr ? LoopName() : LoopName(row->name);
    LoopName family = "Type_PS-MPC(B).";
    family += HexStr(key_b2, 4);
    return family;
  }
  return NameLongLoop(p, base, heuristics);
}

// ---------------------------------------------------------------------------
// Delta-offset block

// d points at the E8 00 00.
bool IsDeltaBlock(SamplePtr d) {
  std::uint8_t pop = d[3];
  if (pop != 0x58 && pop != 0x5B && pop != 0x5D && pop != 0x5E) return false;
  if (d[4] == 0x81 && (d[5] == 0xEB || d[5] == 0xED || d[5] == 0xEE)) return true;
  if (d[4] == 0x8D && d[5] == 0x77 && d[-1] == 0x50) return true;
  if (d[4] == 0xE4 && d[5] == 0x21) return true;
  if (d[7] == 0x95 && d[8] == 0x8D && d[9] == 0xB6) return true;
  return d[4] == 0x2D && d[7] == 0x95 && pop == 0x58;
}

constexpr HexBytes kVclStart{"E800005D81ED06018DB6"};

// KeyB 36278: LEA SI,[BP+d16] after the block.
KitName VclBranch(SamplePtr p, SamplePtr d) {
  std::uint8_t c = d[4];
  if (c == 0x2D) return "Annihilator";
  if (c != 0x81) {
    KitName family = "Type_FamVCLB.";
    family += HexStr(c, 2);
    return family;
  }
  std::uint16_t key_h = ShiftSum8(d + 3);
  if (const VclRow* row = FindRow<VclRow>(kVcl, key_h)) {
    KitName name = row->name;
    if (row->with_letter) name += static_cast<char>('A' + key_h % 26);
    return name;
  }
  KitName name = "Type_FamVCLH.";
  name += HexStr(key_h, 4);
  if (Found(p, kVclStart, 64)) name = "VCL";
  if (Found(p, "BE000156B9", 1000)) name = "VCL.Comp";
  return name;
}

KitName SubTableName(const DeltaRow& row, SamplePtr d, std::uint16_t key_d) {
  std::uint16_t key = key_d;
  if (row.sub == SubKey::kKeyG) key = ShiftSum8(d + 3);
  if (row.sub == SubKey::kKeyM) key = ShiftSum8(d + 8);
  if (const SubRow* sub = FindRow<SubRow>(kSub, SubRowKey(row.key, key))) {
    if (sub->name == nullptr) return KitName();
    if (sub->vetoed && ShiftSum16(d + 3) == sub->veto) return KitName();
    return sub->name;
  }
  if (row.name[0] == '\0') return KitName();
  KitName family = row.name;
  family += HexStr(key, 4);
  family += row.suffix;
  return family;
}

// A KeyB in no row.
KitName DeltaFallback(SamplePtr p, std::uint16_t key_b, std::uint16_t key_d, bool heuristics) {
  KitName name;
  if ((key_b & 0xF800) >= 0xE800) {
    // A CALL, JMP or other E8-EF opcode follows the block.
    name = "Type_VCL.";
    name += HexStr(key_b, 4);
  } else if (heuristics) {
    name = "Type_FamVCLA.";
    name += HexStr(key_b, 4);
    name += "/";
    name += HexStr(key_d, 4);
  }
  if (Found(p, kVclStart, 64)) name = "VCL";
  if (Found(p, "4747e2f8c3", 2000) || Found(p, "4646e2f8c3", 2000)) name = "VCL";
  return name;
}

// A second CALL a few bytes after the POP (or a PUSH SI after it).
KitName SecondCall(SamplePtr d) {
  int q = 3;
  if (d[q] == 0x5E && d[q + 1] == 0x56) q += 1;
  bool push_pop = d[q] == 0x56 || InRange(d[q], 0x58, 0x5F);
  bool then = (InRange(d[q + 1], 0x80, 0x87) && InRange(d[q + 2], 0xE8, 0xEF)) ||
              (d[q + 1] == 0x8D && d[q + 2] == 0x76);
  if (!push_pop || !then) return KitName();
  int call = -1;
  for (int k = q + 4; k <= q + 13; ++k) {
    if (d[k] == 0xE8) {
      call = k;
      break;
    }
  }
  if (call < 0) return KitName();
  std::uint16_t h = d.Word(call + 1);
  if (const NameRow* row = FindRow<NameRow>(kSecondCall, h)) {
    if (row->name != nullptr) return row->name;
    std::uint16_t immediate = d.Word(6);
    if (const ImmediateRow* imm = FindRow<ImmediateRow>(kImmediate, immediate)) {
      KitName name = imm->name;
      if (imm->size) {
        name += " (";
        name += FormatNum16(static_cast<std::int16_t>(d.Word(18) + 33));
        name += ")";
      }
      return name;
    }
    KitName family = "Type_Sirius1.";
    family += HexStr(immediate, 4);
    return family;
  }
  KitName family = "Type_FamC.";
  family += HexStr(h, 4);
  return family;
}

KitName KitVirus(SamplePtr p, bool heuristics) {
  LoopName loop = PsMpcLoop(p, heuristics);
  if (!loop.empty()) return loop;

  std::int64_t e = -1;
  for (std::int64_t k = 0; k <= 14; ++k) {
    if (p[k] == 0xE8 && p[k + 1] == 0x00 && p[k + 2] == 0x00) {
      e = k;
      break;
    }
  }
  if (e < 0) return KitName();
  SamplePtr d = p + e;

  if (IsDeltaBlock(d)) {
    std::uint16_t key_b = static_cast<std::uint16_t>(d[8] << 8 | d[9]);
    std::uint16_t key_d = ShiftSum8(d);
    const DeltaRow* row = FindRow<DeltaRow>(kDelta, key_b);
    if (row == nullptr) return DeltaFallback(p, key_b, key_d, heuristics);
    KitName name;
    switch (row->kind) {
      case DeltaKind::kName: name = row->name; break;
      case DeltaKind::kSub: name = SubTableName(*row, d, key_d); break;
      case DeltaKind::kVcl: name = VclBranch(p, d); break;
    }
    if (!name.empty()) return name;
  }
  return SecondCall(d);
}

}  // namespace
}  // namespace kit_virus

Str255 DetectPsMpcLoop(SamplePtr sample, bool heuristics) {
  return Str255(kit_virus::PsMpcLoop(sample, heuristics));
}

Str255 DetectKitVirus(SamplePtr sample, bool heuristics) {
  return Str255(kit_virus::KitVirus(sample, heuristics));
}

}  // namespace varnox
