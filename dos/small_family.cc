// Detectors built around one characteristic construct of a virus family each:
// a decryptor loop, a move-back copy or an instruction pair, examined in a
// small fixed window at the program entry.
#include "dos/small_family.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "dos/byte_lanes.h"
#include "dos/pair_index.h"
#include "dos/pattern.h"
#include "dos/small_family_tables.h"
#include "text/text.h"

namespace varnox {
namespace {

using Offset = std::int64_t;

constexpr bool Between(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }
constexpr bool IsMovImm(std::uint8_t b) { return Between(b, 0xB8, 0xBF); }  // MOV r16,imm16
constexpr bool IsSegPrefix(std::uint8_t b) { return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E; }
constexpr bool IsCondJump(std::uint8_t b) { return Between(b, 0x70, 0x7F); }

// The first offset in from ... last (of the sample seen from s) that holds
// marker and satisfies accept, or -1. The marker is found by FindSampleByte; bytes
// outside the buffer read zero, so a non-zero marker is never found there.
template <typename Accept>
Offset FindMarked(SamplePtr s, std::uint8_t marker, Offset from, Offset last, Accept accept) {
  Offset base = s.offset();
  Offset lo = from + base < 0 ? -base : from;
  Offset hi = last + base > kSampleSize - 1 ? kSampleSize - 1 - base : last;
  while (lo <= hi) {
    std::int64_t hit = s.FindByte(base + lo, base + hi, marker);
    if (hit < 0) return -1;
    Offset at = hit - base;
    if (accept(at)) return at;
    lo = at + 1;
  }
  return -1;
}

Offset FindMarked(SamplePtr s, std::uint8_t marker, Offset from, Offset last) {
  return FindMarked(s, marker, from, last, [](Offset) { return true; });
}

}  // namespace

bool IsCybertech(SamplePtr s) {
  // MOV SI / MOV CX / MOV DI, then CLD LODSW ... STOSW, then a LOOP back.
  Offset k = FindMarked(s, 0xBE, 0, 31, [&](Offset at) { return s[at + 3] == 0xB9 && s[at + 6] == 0xBF; });
  if (k < 0) return false;
  Offset n = FindMarked(s, 0xFC, k + 9, 63,
                        [&](Offset at) { return s[at + 1] == 0xAD && s[at + 5] == 0xAB; });
  if (n < 0) return false;
  return FindMarked(s, 0xE2, n + 3, 89, [&](Offset at) { return s[at + 1] > 0xEF; }) >= 0;
}

namespace {

// Whether offsets 0 ... 64 of raw hold the CS: byte operation (2E 80) that
// the Haifa decryptor must have; it reads offsets up to 65.
bool MayHoldCsByteOp(const std::uint8_t* raw) {
  const ByteLanes cs = SplatLanes(0x2E), op = SplatLanes(0x80);
  ByteLanes any = {};
  for (int i : {0, 16, 32, 48, 49})
    any |= reinterpret_cast<ByteLanes>((LoadLanes(raw + i) == cs) & (LoadLanes(raw + i + 1) == op));
  return AnyLaneSet(any);
}

// Whether offsets 0 ... 17 of raw hold a byte operation of the forms the
// byte decryptor looks for (80 30..3F, 30 10..1F); it reads offsets up to 32.
bool MayHoldByteOp(const std::uint8_t* raw) {
  const ByteLanes first = LoadLanes(raw), next = LoadLanes(raw + 1);
  const ByteLanes tail = LoadLanes(raw + 16), tail_next = LoadLanes(raw + 17);
  auto fits = [](ByteLanes b, ByteLanes n) {
    return reinterpret_cast<ByteLanes>(((b == 0x80) & ((n & 0xF0) == 0x30)) |
                                       ((b == 0x30) & ((n & 0xF0) == 0x10)));
  };
  // Lanes 0 and 1 of the tail are offsets 16 and 17.
  const ByteLanes tail_lanes = {0xFF, 0xFF};
  return AnyLaneSet(fits(first, next) | (fits(tail, tail_next) & tail_lanes));
}

}  // namespace

bool IsHaifa(SamplePtr s) {
  // Without the CS: byte operation nothing is counted: it is the rarer test.
  if (const std::uint8_t* raw = s.Window(65); raw != nullptr && !MayHoldCsByteOp(raw)) return false;
  // Counting by table keeps the count free of a branch per byte.
  static constexpr auto kTypical = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      t[v] = b == 0x09 || b == 0x2E || Between(b, 0x40, 0x4F) || b == 0x75 || b == 0x80 ||
             IsMovImm(b);
    }
    return t;
  }();
  int typical = 0;
  if (const std::uint8_t* raw = s.Window(34)) {
    for (Offset k = 0; k <= 34; ++k) typical += kTypical[raw[k]];
  } else {
    for (Offset k = 0; k <= 34; ++k) typical += kTypical[s[k]];
  }
  if (typical < 8) return false;
  Offset k = FindMarked(s, 0x2E, 0, 64, [&](Offset at) { return s[at + 1] == 0x80; });  // CS: byte op
  if (k < 0) return false;
  // Walk to the INC/DEC pair that precedes a JNZ back; the walk ends at
  // offset 90 at the latest, and only the pair counts there.
  bool inc_dec = false;
  for (Offset n = k + 3;; ++n) {
    inc_dec = Between(s[n], 0x40, 0x47) && Between(s[n + 1], 0x47, 0x4F);
    bool jnz_back = s[n + 2] == 0x75 && Between(s[n + 3], 0xF0, 0xF7);
    if ((inc_dec && jnz_back) || n >= 90) break;
  }
  return inc_dec;
}

namespace {

// How many of offsets 0 ... 83 of raw hold a byte Malta's decryptor is made
// of (those IsMalta counts), sixteen a step; the last step overlaps the one
// before it and counts only offsets 80 to 83.
int TypicalMaltaBytes(const std::uint8_t* raw) {
  const ByteLanes mov = SplatLanes(0xB8), eight = SplatLanes(8);
  const ByteLanes last_four = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // Each lane counts its own matches (a match is FF, so subtracting adds
  // one), at most six, and the sixteen counts are summed once at the end.
  ByteLanes counts = {};
  for (int i : {0, 16, 32, 48, 64, 68}) {
    const ByteLanes b = LoadLanes(raw + i);
    ByteLanes typical = reinterpret_cast<ByteLanes>(
        (b == 0x35) | (b == 0x90) | (b == 0x91) | (b == 0x9C) | (b == 0xAB) | (b == 0xAD) |
        (b - mov < eight) | (b == 0xE2));
    if (i == 68) typical &= last_four;
    counts -= typical;
  }
  std::uint64_t half[2];
  std::memcpy(half, &counts, sizeof half);
  // The eight bytes of each half summed into its top byte.
  return static_cast<int>(((half[0] * 0x0101010101010101u) >> 56) + ((half[1] * 0x0101010101010101u) >> 56));
}

// Whether one of offsets 0 ... 83 of raw starts MOV AH,30 / INT 21; it
// reads offsets up to 86.
bool HasVersionCheck(const std::uint8_t* raw) {
  ByteLanes any = {};
  for (int i : {0, 16, 32, 48, 64, 68})
    any |= reinterpret_cast<ByteLanes>((LoadLanes(raw + i) == 0xB4) & (LoadLanes(raw + i + 1) == 0x30) &
                                       (LoadLanes(raw + i + 2) == 0xCD) & (LoadLanes(raw + i + 3) == 0x21));
  return AnyLaneSet(any);
}

// Whether offsets 0 ... 80 of raw hold a DEC r16 followed by JZ, JNZ or
// LOOP, which the stack decoder's loop must end with; it reads offsets up
// to 81.
bool MayHoldDecAndJump(const std::uint8_t* raw) {
  const ByteLanes dec = SplatLanes(0x48), eight = SplatLanes(8);
  ByteLanes any = {};
  for (int i : {0, 16, 32, 48, 64, 65}) {
    const ByteLanes b = LoadLanes(raw + i), next = LoadLanes(raw + i + 1);
    any |= reinterpret_cast<ByteLanes>((b - dec < eight) & ((next == 0x74) | (next == 0x75) | (next == 0xE2)));
  }
  return AnyLaneSet(any);
}

}  // namespace

bool IsMalta(SamplePtr s) {
  // MOV AH,30 / INT 21: a version check, which this decryptor never makes.
  // Inside the sample, the count and the check are taken sixteen bytes at a
  // time; the count alone rules most code out.
  if (const std::uint8_t* raw = s.Window(86)) {
    if (TypicalMaltaBytes(raw) < 8 || HasVersionCheck(raw)) return false;
  } else {
    int typical = 0;
    for (Offset k = 0; k <= 83; ++k) {
      if (s[k] == 0xB4 && s[k + 1] == 0x30 && s[k + 2] == 0xCD && s[k + 3] == 0x21) return false;
      std::uint8_t b = s[k];
      if (b == 0x35 || b == 0x90 || b == 0x91 || b == 0x9C || b == 0xAB || b == 0xAD || IsMovImm(b) ||
          b == 0xE2)
        ++typical;
    }
    if (typical < 8) return false;
  }
  // MOV CX/SI/DI twice, LODSW, XOR AX,imm16, STOSW, LOOP: each after the previous.
  auto is_mov = [&](Offset at) { return s[at] == 0xB9 || s[at] == 0xBE || s[at] == 0xBF; };
  Offset mov1 = -1, mov2 = -1;
  for (Offset k = 0; k < 84 && mov2 < 0; ++k) {
    if (!is_mov(k)) continue;
    if (mov1 < 0) mov1 = k; else mov2 = k;
  }
  if (mov2 < 0) return false;
  Offset lodsw = FindMarked(s, 0xAD, mov2 + 1, 75);
  if (lodsw < 0) return false;
  Offset xor_ax = FindMarked(s, 0x35, lodsw + 1, 78);
  if (xor_ax < 0) return false;
  Offset stosw = FindMarked(s, 0xAB, xor_ax + 2, 81);
  if (stosw < 0) return false;
  Offset loop = FindMarked(s, 0xE2, stosw + 1, 83, [&](Offset at) {
    // Backward distance of the LOOP, as a signed byte.
    int back = static_cast<std::int8_t>(static_cast<std::uint8_t>(256 - s[at + 1]));
    return back <= mov2 + 1 && back <= at + 1;
  });
  if (loop < 0) return false;
  // The related strain restores DS and ES and reloads SI right after its loop.
  std::uint16_t position = 0;
  return !FindHexBytes(s + (loop + 1), "8edd0e0733ffbe", 64, &position);
}

Str255 DetectMoveBack(SamplePtr s, bool family_names) {
  // A leading JMP short moves the search window along with the jump.
  Offset start = 6, reach = 0;
  if (s[0] == 0xEB && s[1] < 0x7F) start = reach = s[1];
  // The REP MOVSB must be preceded, within 13 bytes, by SI or DI set to the
  // program start (bit 1) and by a small count in CX (bit 2).
  Offset i = FindMarked(s, 0xF3, start, reach + 60, [&](Offset at) {
    if (s[at + 1] != 0xA4 || at < 12) return false;
    unsigned bits = 0;
    for (Offset j = at - 13; j <= at; ++j) {
      std::uint8_t b = s[j];
      if (((b == 0xBE || b == 0xBF) && s[j + 1] == 0x00 && s[j + 2] == 0x01) ||
          (b == 0x8D && s[j + 1] == 0x76))
        bits |= 1;
      if (b == 0xB9 && (((s[j + 1] == 0x03 || s[j + 1] == 0x04 || s[j + 1] == 0x09) && s[j + 2] == 0x00) ||
                        s[j + 2] == 0x01))
        bits |= 2;
    }
    return bits == 3;
  });
  if (i < 0) return Str255();
  std::uint16_t key = s[i + 2];
  for (Offset j = i - 12; j <= i - 1; ++j) key = static_cast<std::uint16_t>(3 * key + s[j]);
  BoundedString<50> verdict;
  if (const FamilyRow* row = FindFamily(kMoveBackTable, key))
    verdict = row->name;
  else if (family_names)
    verdict = BoundedString<50>("Type_FamVienna.[") + HexStr(key, 4) + "]";
  return verdict;
}

namespace {

// The first offset 0 ... 31 of s with a MOV r,imm16 there and 3 and 6
// bytes on, or -1. It reads offsets up to 37; inside the sample, 48 bytes
// are looked at together, one bit each.
Offset FirstTripleMov(SamplePtr s) {
  if (const std::uint8_t* raw = s.Window(47)) {
    const ByteLanes base = SplatLanes(0xB8), eight = SplatLanes(8);
    std::uint64_t mov = 0;
    for (int i = 0; i < 48; i += 16)
      mov |= std::uint64_t{LaneBits(reinterpret_cast<ByteLanes>(LoadLanes(raw + i) - base < eight))}
             << i;
    const std::uint64_t triple = mov & (mov >> 3) & (mov >> 6) & 0xFFFFFFFFu;
    return triple == 0 ? -1 : std::countr_zero(triple);
  }
  for (Offset k = 0; k <= 31; ++k)
    if (IsMovImm(s[k]) && IsMovImm(s[k + 3]) && IsMovImm(s[k + 6])) return k;
  return -1;
}

}  // namespace

Str255 DetectTripleMov(SamplePtr s, bool family_names) {
  const Offset m = FirstTripleMov(s);
  if (m < 0) return Str255();
  // The loop body up to the backward jump counts its INC/DEC and string
  // instructions; a loop without them decrypts nothing.
  int body = 0;
  Offset n = m + 10;
  for (; n <= 31; ++n) {
    std::uint8_t b = s[n];
    if ((IsCondJump(b) || b == 0xE2) && s[n + 1] > 0xEF) break;
    if (Between(b, 0x40, 0x4F) || b == 0xA6 || b == 0xA7 || Between(b, 0xAA, 0xAD)) ++body;
  }
  if (n > 31 || body == 0) return Str255();
  for (Offset j = 0; j <= 8; ++j)
    if (s[j + 10] == 0x2E && s[j + 19] == 0x75 && s[j + 20] == 0xF5) return Str255("Crazy Chemist");
  std::uint16_t key = static_cast<std::uint16_t>(ShiftSum4(s + (n - 4)) + s[n + 1]);
  char letter = static_cast<char>('A' + key % 5);
  BoundedString<40> verdict;
  if (const FamilyRow* row = FindFamily(kTripleMovTable, key)) {
    verdict = row->name;
    if (row->with_letter) verdict += letter;
  } else if (family_names) {
    verdict = BoundedString<40>("Type_FamZ.") + HexStr(key, 4);
  }
  return verdict;
}

Str255 DetectByteCrypt(SamplePtr s, bool heuristics) {
  // The byte operation, sought from after the MOV, is the rarer test.
  if (const std::uint8_t* raw = s.Window(32); raw != nullptr && !MayHoldByteOp(raw)) return Str255();
  Offset m = -1;
  for (Offset k = 0; k <= 15 && m < 0; ++k)
    if (IsMovImm(s[k])) m = k;
  if (m < 0) return Str255();
  // w: the last byte of the MOV (a 66 prefix makes it a 32-bit immediate).
  Offset w = (m >= 1 && s[m - 1] == 0x66) ? m + 4 : m + 2;
  Offset x = w + 1;
  if (IsMovImm(s[x])) x += 3;
  // XOR/ADD byte [mem],imm8 (80 /6, /0 forms 30 to 3F) or XOR [mem],reg8.
  Offset y = -1;
  for (Offset k = x; k <= 17 && y < 0; ++k)
    if ((s[k] == 0x80 && Between(s[k + 1], 0x30, 0x3F)) || (s[k] == 0x30 && Between(s[k + 1], 0x10, 0x1F)))
      y = k;
  if (y < 0) return Str255();
  // Counter steps (INC/DEC, or 81 forms) up to the jump back fold into E.
  std::uint16_t e = static_cast<std::uint16_t>(8 * w + s[y]);
  int steps = 0;
  Offset z = s[y] == 0x80 ? y + 3 : y + 1;
  bool found = false;
  for (; z <= 30; ++z) {
    if (steps > 0 && (IsCondJump(s[z]) || s[z] == 0xE2)) {
      found = true;
      break;
    }
    if (Between(s[z], 0x40, 0x4F) || s[z] == 0x81) {
      ++steps;
      e = static_cast<std::uint16_t>((z + 1) + 8 * e);
    }
  }
  if (!found) return Str255();
  std::uint16_t key = static_cast<std::uint16_t>(s[z] + 4 * e);
  BoundedString<40> verdict;
  if (const FamilyRow* row = FindFamily(kByteCryptTable, key))
    verdict = row->name;
  else if (heuristics)
    verdict = BoundedString<40>("Type_FamWS.") + HexStr(key, 4);
  return verdict;
}

bool CountJunk(SamplePtr s) {
  if ((s[0] == 0xB8 && s[1] == 0x8C && s[2] == 0xD3 && s[3] == 0x15) || s[0] == 0x9A) return false;
  // Packed programs carry the packer's text or its shift sequence.
  Str255 text;
  for (Offset k = 0; k <= 254; ++k)
    if (s[k] > 0x1F) text += static_cast<char>(s[k]);
  if (text.Pos("PKLITE") > 10) return false;
  if (text.Pos("\xD1\xEB\xD1\xEB\xD1\xEB\xD1\xEB") > 5) return false;
  auto is_jump = [](std::uint8_t b) {
    return Between(b, 0x72, 0x77) || b == 0x79 || b == 0x7D || b == 0x7F || b == 0xE0 || b == 0xE2 ||
           b == 0xEB;
  };
  bool jumps_back = false;
  for (Offset k = 8; k <= 173 && !jumps_back; ++k)
    jumps_back = is_jump(s[k]) && (Between(s[k + 1], 0xC9, 0xFD) || s[k + 1] == 0x00);
  if (!jumps_back) return false;

  auto in_junk_set = [](std::uint8_t b) {
    switch (b) {
      case 0x01: case 0x29: case 0x31: case 0x33: case 0x34: case 0x35: case 0x80: case 0x81:
      case 0x83: case 0x84: case 0x85: case 0x87: case 0x8D: case 0x90: case 0xD1: case 0xD3:
      case 0xE2: case 0xF2: case 0xF3: case 0xFC:
        return true;
      default:
        return Between(b, 0x40, 0x4F) || Between(b, 0xA6, 0xAE) || IsMovImm(b);
    }
  };
  auto is_flow = [](std::uint8_t b) {
    return Between(b, 0x40, 0x4F) || b == 0x83 || b == 0xE2 || Between(b, 0xA6, 0xAE) || b == 0xF2 ||
           b == 0xF3;
  };
  // One pass over the offsets 0 to 173. At each position every rule is tried
  // in turn; a rule that skips bytes moves the position at once, so the rules
  // after it look at the byte it moved to.
  int junk = 0, setups = 0, flow = 0;
  for (Offset p = 0; p <= 173; ++p) {
    auto at = [&](Offset k) { return s[p + k]; };
    if (at(0) == 0x81 || at(0) == 0xC7) setups += 1;
    if (at(0) == 0xCD && (at(1) == 0x10 || at(1) == 0x13 || at(1) == 0x16 || at(1) == 0x20 || at(1) == 0x21)) {
      junk -= 3;  // real service calls speak against junk
      p += 1;
    }
    if ((at(0) == 0x89 || at(0) == 0x8B) && at(1) == 0x87) {
      junk += 1;
      p += 3;
    }
    if (at(0) == 0x8D || IsMovImm(at(0))) {
      p += 2;
      setups += 1;
    }
    if (at(0) == 0x8B && (at(1) == 0xF7 || at(1) == 0xFE)) {
      p += 1;
      setups += 1;
    }
    if ((at(0) == 0x81 || at(0) == 0xC7) && Between(at(1), 0xC0, 0xCF)) {
      p += 3;
      setups += 1;
    }
    if (at(0) == 0x25 || at(0) == 0x2D || Between(at(0), 0xA0, 0xA7)) p += 2;
    if (at(0) == 0x0C || at(0) == 0x33 || at(0) == 0x3B || at(0) == 0x8B || at(0) == 0xB1 ||
        (at(0) == 0xD1 && at(1) == 0xEB))
      p += 1;
    if (at(0) == 0x53 && at(1) == 0xCB) break;  // PUSH BX / RETF: the decryptor hands over
    if (in_junk_set(at(0))) {
      junk += 1;
      if (is_flow(at(0)))
        flow += 1;
      else
        p += 1;
    }
    if ((at(0) == 0x03 && at(1) == 0xEE) || (at(0) == 0x2B && (at(1) == 0xDD || at(1) == 0xEB))) {
      p += 1;
      flow += 1;
    }
    switch (at(0)) {
      case 0x75: case 0x77: case 0x79: case 0x7D: case 0xE0: case 0xE2: case 0xE9: case 0xEB:
        junk += 1;
        p += 1;
        break;
      default:
        break;
    }
    if (at(0) == 0x80 && (at(1) == 0x04 || at(1) == 0x97 || at(1) == 0xB5 || at(1) == 0xB7)) {
      junk += 1;
      p += 1;
    }
    if (at(0) == 0xE8 && at(1) == 0x00 && at(2) == 0x00) {  // CALL $+3
      junk += 1;
      p += 2;
      if (Between(at(1), 0x58, 0x5F)) setups += 1;  // ... POP r: a delta offset
    }
    if (at(0) == 0xE8 && at(1) < 0x20 && at(2) == 0x00) junk += 1;
    if (at(0) == 0x31 && (at(1) == 0x07 || at(1) == 0x14 || at(1) == 0xAF)) {
      junk += 1;
      p += 1;
    }
    if (at(0) == 0x19 && (at(1) == 0x82 || at(1) == 0x92)) {
      junk += 1;
      p += 2;
    }
    if (at(0) == 0x8D && (at(1) == 0x76 || at(1) == 0x9E)) {
      p += 2;
      setups += 1;
    }
  }
  return junk >= 8 && flow >= 2 && flow <= 15 && setups >= 2;
}

Str255 DetectNatas(SamplePtr s, std::uint16_t sample_length, bool /*heuristics: no rule depends on it*/) {
  // A MOV AL,[BX] / XOR seg:[..],AL pair whose code is reached through a
  // JMP near (E9 xx 00) that lands on a RET.
  auto is_cricri = [&](Offset x) {
    if (s[x + 2] != 0x07 || s[x + 3] != 0x13 || s[x + 5] != 0x30 || !IsSegPrefix(s[x + 4]) ||
        !IsSegPrefix(s[x - 1]))
      return false;
    for (Offset q = x + 1; q >= x - 19; --q)
      if (s[q - 1] == 0xE9 && s[q + 1] == 0x00 && s[q + s[q] + 1] == 0xC3) return true;
    return false;
  };
  // Every such code has 07 13 two bytes after its 8A, inside the buffer: the
  // sample's pair index, when it can tell, gives those places in order, and
  // only their markers are tried.
  Offset cricri = -1;
  const Offset base = s.offset();
  const Offset lo = std::max<Offset>(base + 19, 0), hi = std::min<Offset>(base + 511, kSampleSize - 1);
  std::span<const std::uint16_t> places;
  if (lo <= hi && IndexedPlaces(s, 0x07, 0x13, lo + 2, std::min<Offset>(hi + 2, kSampleSize - 2), &places)) {
    for (const Offset at : places) {
      if (s[at - base - 2] == 0x8A && is_cricri(at - base - 2)) {
        cricri = at - base - 2;
        break;
      }
    }
  } else {
    cricri = FindMarked(s, 0x8A, 19, 511, is_cricri);
  }
  if (cricri >= 0) return Str255("CriCri");

  // The polymorphic decryptor is always read as exactly 174 bytes.
  if (sample_length != 174) return Str255();
  int g = 0;            // 81, C6, C7 opcodes: immediate moves and arithmetic
  std::uint16_t kn = 0;  // the key word the decryptor loads
  for (Offset i = 1; i <= 173; ++i) {
    std::uint8_t prev = s[i - 1], b = s[i], next = s[i + 1];
    if (prev == 0x81 || prev == 0xC6 || prev == 0xC7) ++g;
    if (((b == 0xBF || b == 0xFC || Between(b, 0xEA, 0xEF)) && next == 0x08) ||
        ((b == 0x02 || b == 0x67) && next == 0x09))
      kn = static_cast<std::uint16_t>(next * 256 + b);
    if ((prev == 0x81 || prev == 0xC7) && Between(b, 0xC0, 0xCF)) {
      std::uint8_t after = s[i + 2];
      if ((after == 0x08 && (Between(next, 0xEA, 0xEF) || next == 0xFC)) ||
          ((next == 0x02 || next == 0x67) && after == 0x09)) {
        kn = static_cast<std::uint16_t>(after * 256 + next);
        ++i;
      }
    }
  }
  if ((kn == 0 && g <= 2) || !CountJunk(s)) return Str255();
  BoundedString<40> verdict;
  if (const FamilyRow* row = FindFamily(kNatasTable, kn))
    verdict = row->name;
  else if (g < 5)
    verdict = BoundedString<40>("eventuell Natas (einsenden!!!) ") +
              DelSpaces(Str255("(Level-") + FormatNum(g) + ")");
  else
    verdict = BoundedString<40>("Type_Natas [") + HexStr(kn, 4) + "])";
  return verdict;
}

Str255 DetectStackDecoder(SamplePtr s) {
  if (const std::uint8_t* raw = s.Window(81); raw != nullptr && !MayHoldDecAndJump(raw)) return Str255();
  Offset mov1 = -1, mov2 = -1;
  for (Offset k = 0; k <= 78 && mov2 < 0; ++k) {
    if (!IsMovImm(s[k])) continue;
    if (mov1 < 0) mov1 = k; else mov2 = k;
  }
  if (mov2 < 0) return Str255();
  int a = 1 + s[mov1] + s[mov2];
  Offset i = mov2 + 3;
  // DEC r / JZ, JNZ or LOOP whose target lies between the second MOV's end
  // and the jump itself.
  Offset jump = -1;
  Offset target = 0;
  for (Offset j = i - 1; j <= 81 && jump < 0; ++j) {
    std::uint8_t op = s[j];
    if ((op != 0x74 && op != 0x75 && op != 0xE2) || !Between(s[j - 1], 0x48, 0x4F)) continue;
    int t = static_cast<std::int8_t>(static_cast<std::uint8_t>(256 - s[j + 1]));
    if (t >= i && t <= j) {
      jump = j;
      target = t;
    }
  }
  if (jump < 0) return Str255();
  std::uint16_t v1 = static_cast<std::uint16_t>(jump + 3);
  for (Offset k = jump - 1; k <= jump + 1; ++k) v1 = static_cast<std::uint16_t>(8 * v1 + 8 * s[k]);
  std::uint16_t v2 = static_cast<std::uint16_t>((i + 8 * a + s[i - 1]) * 4 + s[target - 1]);
  return Str255("Type_StackDecod.") + HexStr(v1, 4) + "-" + HexStr(v2, 4);
}

}  // namespace varnox
