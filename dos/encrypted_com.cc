// Encrypted COM programs: finds a small decryption loop at the entry,
// classifies its body and names it from the tables of known decryptors, or
// by a family name with the loop's key.
#include "dos/encrypted_com.h"

#include "dos/byte_lanes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dos/encrypted_com_tables.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace {

using Verdict = BoundedString<128>;

// The detector is handed the sample from the byte after the entry byte but
// counts its offsets from the entry byte itself, so offset j is from1[j - 1].
// The entry byte and anything before it read zero: the rules that reach back
// there (the hashes ending near the start of a short loop) must see nothing.
class Code {
 public:
  explicit Code(SamplePtr from1) : from1_(from1) {}

  std::uint8_t operator[](std::int64_t j) const { return j < 1 ? 0 : from1_[j - 1]; }
  std::uint16_t Word(std::int64_t j) const {
    return static_cast<std::uint16_t>((*this)[j] | ((*this)[j + 1] << 8));
  }
  // Offset j holds a byte of the sample (and not a zero read outside it).
  bool Holds(std::int64_t j) const {
    std::int64_t at = from1_.offset() + j - 1;
    return j >= 1 && at >= 0 && at < kSampleSize;
  }
  // The bytes of offsets 1 ... to without the check, when all of them lie
  // inside the sample: raw[j - 1] is offset j. nullptr otherwise.
  const std::uint8_t* Window(std::int64_t to) const { return from1_.Window(to - 1); }
  // Offset j as a position for the pattern search (j >= 1).
  SamplePtr At(std::int64_t j) const { return from1_ + (j - 1); }

  // h = h * factor + byte over run bytes from offset j, in 16 bits (the
  // sample's ShiftSum hashes, seeing zero at and before the entry byte).
  std::uint16_t ShiftSum(std::int64_t j, int run, unsigned factor) const {
    std::uint16_t h = 0;
    for (int i = 0; i < run; ++i) h = static_cast<std::uint16_t>(h * factor + (*this)[j + i]);
    return h;
  }
  std::uint16_t ShiftSum4(std::int64_t j) const { return ShiftSum(j, 4, 16); }
  std::uint16_t ShiftSum8(std::int64_t j) const { return ShiftSum(j, 8, 4); }

  bool Find(std::int64_t j, const HexBytes& pattern, std::uint16_t length) const {
    std::uint16_t position;
    return FindHexBytes(At(j), pattern, length, &position);
  }

 private:
  SamplePtr from1_;
};

constexpr int kCX = 1, kDX = 2, kSP = 4;

bool Between(std::uint8_t v, std::uint8_t lo, std::uint8_t hi) { return v >= lo && v <= hi; }

// NOP, CMC, CLC, STC, STI, CLD: padding a decryptor may carry at the loop
// start without changing what the loop does.
bool IsFiller(std::uint8_t b) {
  return b == 0x90 || b == 0xF5 || b == 0xF8 || b == 0xF9 || b == 0xFB || b == 0xFC;
}

// ModRM bytes of ADD, SUB or XOR on [SI], [BX], [DI], [SI+d8] or [BP+d8].
bool IsMemoryModRM(std::uint8_t b) {
  switch (b) {
    case 0x04: case 0x07: case 0x2C: case 0x2F: case 0x34:
    case 0x35: case 0x37: case 0x74: case 0x76:
      return true;
    default:
      return false;
  }
}

bool IsIncDec(std::uint8_t b) { return Between(b, 0x40, 0x4F); }

// ADD/SUB of an 8-bit immediate to DX, BX, SI or DI (the second byte of 83 /r).
bool IsPointerStep(std::uint8_t modrm) {
  switch (modrm) {
    case 0xC2: case 0xC3: case 0xC6: case 0xC7:
    case 0xEA: case 0xEB: case 0xEE: case 0xEF:
      return true;
    default:
      return false;
  }
}

Verdict WithHex(const char* prefix, std::uint16_t key) {
  Verdict v(prefix);
  v += HexStr(key, 4);
  return v;
}

// The name of a key row, with its letter where the row takes one.
Verdict RowName(const encom::KeyRow& row, char letter) {
  Verdict v(row.name);
  if (row.with_letter) v += letter;
  return v;
}

// Steps k over filler bytes, never past the sample.
std::int64_t SkipFiller(const Code& b, std::int64_t k) {
  while (b.Holds(k) && IsFiller(b[k])) ++k;
  return k;
}

// What the scan up to the loop instruction saw.
struct LoopScan {
  std::uint16_t reg_imm[8] = {};  // last MOV r,imm16 per register, AX ... DI
  std::uint16_t mov_count = 0;
  bool ptr_step = false;
  bool word_op = false;
  bool found = false;
  std::int64_t e = 0;  // offset of the loop's displacement byte
};

// Offsets 1 ... of a window already proved to lie inside the sample.
struct RawCode {
  const std::uint8_t* raw;  // offset 1
  std::uint8_t operator[](std::int64_t j) const { return raw[j - 1]; }
  std::uint16_t Word(std::int64_t j) const {
    return static_cast<std::uint16_t>(raw[j - 1] | (raw[j] << 8));
  }
};

// One pass over offsets 1 to 82 (a MOV's immediate is stepped over, and the
// tests after it look at the immediate's high byte), stopping at the first
// JNZ, LOOP or JMP short that jumps back a little. It reads offsets up to 85.
// pair_seen: the caller has already found a byte pair that may end it.
template <typename Bytes>
LoopScan ScanToLoopIn(const Bytes& b, bool pair_seen) {
  LoopScan s;
  // Whatever the pass steps over, it only stops at a byte pair of this form
  // at offsets 1 to 84: code without one is done before the pass.
  bool any = pair_seen;
  for (std::int64_t j = 1; j <= 84 && !any; ++j) {
    const std::uint8_t op = b[j], disp = b[j + 1];
    any = (((op == 0x75) | (op == 0xE2) | (op == 0xEB)) & (disp >= 0xE0) & (disp <= 0xFA)) |
          ((op == 0xE2) & (disp >= 0xE1));
  }
  if (!any) return s;
  std::int64_t j = 1;
  while (j <= 82 && !s.found) {
    if (Between(b[j], 0xB8, 0xBF)) {
      s.reg_imm[b[j] - 0xB8] = b.Word(j + 1);
      ++s.mov_count;
      j += 2;
    }
    if (b[j] == 0x83 && IsPointerStep(b[j + 1])) s.ptr_step = true;
    if ((b[j] == 0x31 && b[j + 1] == 0x04) || (b[j] == 0xD1 && (b[j + 1] == 0xC0 || b[j + 1] == 0xC8)))
      s.word_op = true;
    std::uint8_t op = b[j];
    std::uint8_t disp = b[j + 1];
    if (((op == 0x75 || op == 0xE2 || op == 0xEB) && Between(disp, 0xE0, 0xFA)) ||
        (op == 0xE2 && disp >= 0xE1))
      s.found = true;
    ++j;
  }
  s.e = j;
  return s;
}

// Whether offsets 1 to 84 of raw (offset 1 first) hold the byte pair that
// alone can end the pass, sixteen offsets a step; the last step overlaps the
// one before it.
bool MayEndLoop(const std::uint8_t* raw) {
  const ByteLanes e2 = SplatLanes(0xE2), e1 = SplatLanes(0xE1), fa = SplatLanes(0xFA);
  const ByteLanes e0 = SplatLanes(0xE0), jnz = SplatLanes(0x75), jmp = SplatLanes(0xEB);
  ByteLanes any = {};
  for (int i : {0, 16, 32, 48, 64, 68}) {
    const ByteLanes op = LoadLanes(raw + i), disp = LoadLanes(raw + i + 1);
    const ByteLanes back = (op == jnz) | (op == e2) | (op == jmp);
    const ByteLanes fits = back & (disp >= e0) & (disp <= fa);
    any |= reinterpret_cast<ByteLanes>(fits | ((op == e2) & (disp >= e1)));
  }
  return AnyLaneSet(any);
}

LoopScan ScanToLoop(const Code& b) {
  if (const std::uint8_t* raw = b.Window(85)) {
    if (!MayEndLoop(raw)) return LoopScan();
    return ScanToLoopIn(RawCode{raw}, true);
  }
  return ScanToLoopIn(b, false);
}

// The loop the scan ends at.
struct Loop {
  LoopScan scan;
  std::int64_t e = 0;      // offset of the loop's displacement byte
  std::uint8_t d = 0;      // the displacement
  std::int64_t start = 0;  // the offset it jumps back to
};

// The loop instruction, and where it jumps back to; none when the scan finds
// no loop or the loop would start before offset 1.
std::optional<Loop> FindLoop(const Code& b) {
  Loop loop;
  loop.scan = ScanToLoop(b);
  if (!loop.scan.found) return std::nullopt;
  loop.e = loop.scan.e;
  loop.d = b[loop.e];
  const std::int64_t back = 255 - loop.d;
  if (back >= loop.e) return std::nullopt;
  loop.start = loop.e - back;
  return loop;
}

// A LOOP counted by CX that was loaded before it. Where the loop is one, *k
// steps over the filler at its start, and the verdict it gives ends the
// detection.
std::optional<Str255> CountedLoop(const Code& b, const Loop& loop, bool heuristics,
                                  std::int64_t* k) {
  const std::int64_t e = loop.e;
  const std::uint8_t d = loop.d;
  const std::uint16_t* reg = loop.scan.reg_imm;
  if (!(b[e - 1] == 0xE2 && d >= 0xE1 && e < 40 && loop.scan.mov_count >= 2 && reg[kCX] != 0 &&
        reg[kSP] == 0))
    return std::nullopt;
  // The loop instruction itself is no filler, so k stays at or before e.
  *k = SkipFiller(b, loop.start);
  const std::uint8_t c = b[*k];
  if (heuristics) {
    if ((c == 0x30 || c == 0x31) && *k > loop.start && *k + 3 < e) return Str255("V2Px");
    if ((c == 0x2B || c == 0x33) && Between(b[*k + 1], 0xD0, 0xDF)) {
      int xors = 0;  // XOR [mem],AX or CX after the key register is cleared
      for (std::int64_t g = *k + 2; g <= e - 1; ++g)
        if (b[g] == 0x31 && b[g + 1] < 0x10) ++xors;
      return Str255(xors < 2 ? "Type_V2Px" : "V2Px");
    }
  }
  if (c != 0x00 && c != 0x30 && c != 0x31 && c != 0x81) return std::nullopt;
  // At most 255 * 125, so the sum never wraps.
  const std::uint16_t key = static_cast<std::uint16_t>(
      b[1] + 4 * b[4] + 16 * c + 32 * b[*k + 1] + 64 * b[e - 1] + 3 * b[e - 2] + 5 * d);
  const char letter = static_cast<char>('A' + key % 10);
  Verdict result;
  if (b.Find(*k, "e2f490", 32)) result = "Offspring";
  if (const encom::KeyRow* row = encom::FindKey(encom::kPsMpc2, key))
    result = RowName(*row, letter);
  if (result.empty()) result = WithHex("Type_PSMPC2.", key);
  return Str255(result);
}

// A word decryptor, 81 /r with a memory operand, optionally CS: (which *k
// steps over): named by its loop's end, or a family name with the key.
std::optional<Str255> WordDecryptor(const Code& b, const Loop& loop, std::int64_t* k) {
  const std::int64_t e = loop.e;
  if (b[*k] == 0x2E) ++*k;
  const std::int64_t at = *k;
  if (b[at] != 0x81 || !IsMemoryModRM(b[at + 1])) return std::nullopt;
  if (IsIncDec(b[at + 4]) && IsIncDec(b[at + 5])) {
    const std::uint16_t key = b.ShiftSum4(e - 3);
    if (const encom::KeyRow* row = encom::FindKey(encom::kCrypt1, key)) return Str255(row->name);
    return Str255(WithHex("Type_Crypt1.", key));
  }
  if (loop.scan.ptr_step) {
    const std::uint16_t key = b.ShiftSum8(e - 7);
    if (const encom::KeyRow* row = encom::FindKey(encom::kCrypt2, key)) return Str255(row->name);
    if (const encom::KeyRow* row = encom::FindKey(encom::kCrypt2Low, key & 0x0FFF))
      return Str255(row->name);
    return Str255(WithHex("Type_Crypt2.", key));
  }
  const bool compare2 = b[e - 2] == 0xA6 || b[e - 2] == 0xA7;  // CMPSB/CMPSW
  const bool compare3 = b[e - 3] == 0xA6 || b[e - 3] == 0xA7;
  if (!compare2 && !compare3) return std::nullopt;
  std::uint16_t key = static_cast<std::uint16_t>(b[at] * 256 + b[at + 1]);
  for (std::int64_t g = at + 4; g <= e; ++g) key = static_cast<std::uint16_t>(2 * key + b[g]);
  if (compare2) {
    if (key == 3449 || key == 3769) return Str255("HtTM.Bastard");
    return Str255(WithHex("Type_Crypt4.", key));
  }
  if (key == 6910) return Str255("HtTM.Bastard");
  return Str255(WithHex("Type_Crypt5.", key));
}

// Word decryptors by the two hashes of the loop's end: a name, with the
// heuristics a family name of both hashes, or empty.
Verdict ByEndHashes(const Code& b, const Loop& loop, bool heuristics) {
  Verdict result;
  if (!loop.scan.word_op && !loop.scan.ptr_step) return result;
  const std::uint16_t h1 = b.ShiftSum8(loop.e - 7);
  const std::uint16_t h2 = b.ShiftSum8(loop.e - 15);
  if (const encom::PairRow* row = encom::FindPair(h1, h2)) {
    result = row->name;
  } else if (h1 == 52266) {
    result = WithHex("Type_Crypt3b.", h2);
  } else if (heuristics) {
    result = WithHex("Type_Crypt3a.", h1);
    result += '-';
    result += HexStr(h2, 4);
  }
  return result;
}

// Loop bodies by their first instruction, at k; a name found here replaces
// the one the two hashes gave in *result.
std::optional<Str255> ByLoopBody(const Code& b, const Loop& loop, std::int64_t k,
                                 bool heuristics, Verdict* result) {
  const std::uint8_t c = b[k];
  if (c == 0x30 && IsMemoryModRM(b[k + 1]) && IsIncDec(b[k + 4])) {
    const std::uint16_t key =
        static_cast<std::uint16_t>(b.ShiftSum4(loop.e - 3) + 4 * c + 2 * b[k + 1] + b[k + 4]);
    if (const encom::KeyRow* row = encom::FindKey(encom::kCrypt6, key)) return Str255(row->name);
    return Str255(WithHex("Type_Crypt6.", key));
  }
  if (c == 0x66) {  // 32-bit operands
    if (b.Find(k, "6635", 16)) return Str255("Argyle");
    const std::uint16_t key = b.ShiftSum8(loop.e - 4);
    if (key == 14574) *result = "Slowly";
    if (heuristics && result->empty()) return Str255(WithHex("Type_Argyle.", key));
  }
  return std::nullopt;
}

// The registers loaded before the loop, folded into one value, and the
// names they lead to with the loop body at k; result is what the phases
// before gave, and stands where none of these names applies.
Str255 ByRegisters(const Code& b, const Loop& loop, std::int64_t k, bool heuristics,
                   Verdict result) {
  const std::int64_t e = loop.e;
  const std::uint8_t d = loop.d;
  const std::uint16_t* reg = loop.scan.reg_imm;
  const std::uint8_t c = b[k];
  std::uint16_t reg_hash =
      static_cast<std::uint16_t>(16 * loop.scan.word_op + loop.scan.ptr_step);
  for (int r = 0; r < 8; ++r) reg_hash = static_cast<std::uint16_t>(reg[r] + 4 * reg_hash);

  if (c == 0x90 && d == 0xE6 && reg_hash == 4096 && reg[kCX] == 1 && reg[kDX] == 128)
    return Str255("WWT.Sabrina");
  if (c == 0x80 && d == 0xF8 && reg[kCX] > 2048 && b.Find(1, "c70604000100", 24))
    return Str255("Lawine.Gravenreuth");

  const std::uint16_t key = static_cast<std::uint16_t>(d + reg_hash);
  if (c == 0xAD) {  // LODSW
    if (const encom::KeyRow* row = encom::FindKey(encom::kFamWL, key)) result = row->name;
    else if (heuristics) result = WithHex("Type_FamWL.", key);
    if (!result.empty()) return Str255(result);
  }
  if (c == 0x28) {  // SUB byte [mem],reg8
    if (const encom::KeyRow* row = encom::FindKey(encom::kFamY, key)) result = row->name;
    else if (heuristics) result = WithHex("Type_FamY.", key);
    if (!result.empty()) return Str255(result);
  }
  if (c == 0x31 && b[k - 1] == 0x2E && loop.scan.mov_count > 2 && b[9] == 0x07 &&
      b[e - 1] == 0x75 && k == 13)
    result = "SPE:Alive";
  if (b[1] == 0xFA && b[2] == 0x06 && b[3] == 0x1E && d == 0xF9 && c == 0x30 && b[k + 1] == 0x17 &&
      b.Find(1, "e800005e", 16))
    result = "Pojer";
  return Str255(result);
}

}  // namespace

// The phases in their order: the first that gives a verdict ends the
// detection; the end hashes only give one that later phases may replace.
Str255 DetectEncryptedCom(SamplePtr sample, bool heuristics) {
  const Code b(sample);
  const std::optional<Loop> loop = FindLoop(b);
  if (!loop) return Str255();
  std::int64_t k = loop->start;
  if (std::optional<Str255> verdict = CountedLoop(b, *loop, heuristics, &k)) return *verdict;
  if (std::optional<Str255> verdict = WordDecryptor(b, *loop, &k)) return *verdict;
  Verdict result = ByEndHashes(b, *loop, heuristics);
  if (std::optional<Str255> verdict = ByLoopBody(b, *loop, k, heuristics, &result)) return *verdict;
  return ByRegisters(b, *loop, k, heuristics, result);
}

}  // namespace varnox
