// Detectors that name a virus by the exact shape of its first instructions:
// sparse start signatures, the code behind a leading CALL, hash-keyed
// families, the MOV chains of simple decryptors, and Manzon.
#include "dos/start_signature.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "dos/pattern.h"
#include "dos/sparse_signature.h"
#include "dos/start_signature_tables.h"
#include "text/text.h"

namespace varnox {
namespace {

// The tables, from start_signature_tables.h.
using start_signature::KeyName;
using start_signature::KeyOnly;
using start_signature::kAvrQux;
using start_signature::kCallFamE;
using start_signature::kCallGate;
using start_signature::kCallPatterns;
using start_signature::kCallVcl;
using start_signature::kDividide;
using start_signature::kFamI;
using start_signature::kFamXKeyL;
using start_signature::kFamXPairs;
using start_signature::kFamXSilent;
using start_signature::kMovChainMax;
using start_signature::kStartRows;
using start_signature::kVirogen;

// The start rows that pass their quick byte test at a start offset, found
// without a look at each row: the rows test bytes at only a few offsets,
// and for each of those a table gives, by the byte found there, the rows
// whose test it passes (bit r: row r). At nearly every offset no row passes.
constexpr std::size_t kQuickOffsetCount = [] {
  std::size_t n = 0;
  for (std::size_t r = 0; r < kStartRows.size(); ++r) {
    bool seen = false;
    for (std::size_t e = 0; e < r; ++e) seen = seen || kStartRows[e].quick_offset == kStartRows[r].quick_offset;
    n += !seen;
  }
  return n;
}();
static_assert(kStartRows.size() <= 64, "the quick tables hold one bit per start row");

// Beside the rows, one bit per byte value says whether any row passes with
// it: those 320 bytes stay in the cache where the 20 KiB of rows would not,
// and at nine start offsets in ten no bit is set and no row is looked up.
struct QuickTables {
  std::int16_t offset[kQuickOffsetCount] = {};
  std::uint64_t any[kQuickOffsetCount][4] = {};
  std::uint64_t rows[kQuickOffsetCount][256] = {};
};
constexpr QuickTables kStartQuick = [] {
  QuickTables t;
  std::size_t n = 0;
  for (std::size_t r = 0; r < kStartRows.size(); ++r) {
    const SparseSignature& row = kStartRows[r];
    std::size_t d = 0;
    while (d < n && t.offset[d] != row.quick_offset) ++d;
    if (d == n) t.offset[n++] = row.quick_offset;
    for (int v = 0; v < 256; ++v)
      if ((v & row.quick_mask) == row.quick_value) {
        t.rows[d][v] |= std::uint64_t{1} << r;
        t.any[d][v >> 6] |= std::uint64_t{1} << (v & 63);
      }
  }
  return t;
}();

// The highest quick offset; none lies before the start.
constexpr std::int64_t kQuickLast = [] {
  std::int64_t last = 0;
  for (std::int16_t off : kStartQuick.offset) last = off > last ? off : last;
  return last;
}();
static_assert([] {
  for (std::int16_t off : kStartQuick.offset)
    if (off < 0) return false;
  return true;
}(), "the quick window starts at the start offset");

// The start rows whose quick test passes at at, in the rows' order (bit r:
// row r). Inside the sample the window's bytes are read without a check.
template <typename Bytes>
std::uint64_t QuickPassing(const Bytes& at) {
  std::uint64_t any = 0;
  // Unrolled, the offsets and table rows are constants of the code.
#pragma GCC unroll 16
  for (std::size_t d = 0; d < kQuickOffsetCount; ++d) {
    const std::uint8_t v = at[kStartQuick.offset[d]];
    any |= kStartQuick.any[d][v >> 6] >> (v & 63);
  }
  if ((any & 1) == 0) return 0;
  std::uint64_t passing = 0;
  for (std::size_t d = 0; d < kQuickOffsetCount; ++d) passing |= kStartQuick.rows[d][at[kStartQuick.offset[d]]];
  return passing;
}
std::uint64_t QuickPassing(SamplePtr at) {
  if (const std::uint8_t* raw = at.Window(kQuickLast)) return QuickPassing(raw);
  return QuickPassing<SamplePtr>(at);
}

// The name of key in a sorted table, or nullptr.
template <typename Row, std::size_t N, typename Key>
const char* NameOf(const std::array<Row, N>& table, Key key) {
  const Row* row = FindRow<Row>(std::span<const Row>(table), key);
  return row == nullptr ? nullptr : row->name;
}
template <std::size_t N>
bool HasKey(const std::array<KeyOnly, N>& table, std::uint16_t key) {
  return FindRow<KeyOnly>(std::span<const KeyOnly>(table), key) != nullptr;
}

Str255 Keyed(const char* prefix, std::uint16_t key) {
  Str255 s(prefix);
  s += HexStr(key, 4);
  return s;
}

// The tests of the loop-family detector that are plain byte conditions.
constexpr SparseSignature kNoone = ParseSparse(
    "Noone", "3=81, 7=75, 8=09, 9=81, 11=42, 12=FB, 13=16, 14=00, 15=EB, 16=01, 17=90, 18=80, "
             "22=E9, 23=EA, 24=FF");
constexpr SparseSignature kScitzoStart = ParseSparse("Scitzo", "27=81, 28=34, 37=EB, 38=3B");
constexpr SparseSignature kVclTrivial = ParseSparse("VCL.Trivial", "0=92, 1=86, 2=ED, 3=92");
constexpr SparseSignature kPredator =
    ParseSparse("Predator", "0=BA, 3=B1, 5=FA, 6 is 89 or 8B, 7 is E5 or EC, 8=BC");
constexpr SparseSignature kFamIStart = ParseSparse("FamI", "0!=BB, 4=B9, 9=81, 10=37");
constexpr SparseSignature kOntario3 = ParseSparse(
    "Ontario III",
    "0 is B9 or BB or BE or BF, 3 is B9 or BB or BE or BF, 6=82, 9=B0, 11=2E, 17=E2");
constexpr SparseSignature kVclSpawnStart = ParseSparse("VCL.Spawn", "0=B4, 1=4A, 2=BB");
constexpr SparseSignature kSysLock =
    ParseSparse("SysLock", "0=8C, 2=8B, 4=81, 5=C1, 8=51, 9=33, 11=51, 12=CB");
constexpr SparseSignature kVComm =
    ParseSparse("VComm", "0=8C, 1=D1, 2=8B, 3=D4, 7=8E, 12=FB, 13=1E, KeyK = 15035");
constexpr SparseSignature kVclTrojan =
    ParseSparse("VCL.Trojan", "0 is B9 or BE, 3 is B9 or BE, 6=81, 7=34, 12=E2, 14=C3");
static_assert(kNoone.valid && kScitzoStart.valid && kVclTrivial.valid && kPredator.valid &&
              kFamIStart.valid && kOntario3.valid && kVclSpawnStart.valid && kSysLock.valid &&
              kVComm.valid && kVclTrojan.valid);

// The first offset from `from` to `to` (offsets from s) holding b, or -1.
// The window is clipped to the sample, where everything outside reads zero.
std::int64_t FindByte(SamplePtr s, std::int64_t from, std::int64_t to, std::uint8_t b) {
  std::int64_t lo = s.offset() + from, hi = s.offset() + to;
  if (lo < 0) lo = 0;
  if (hi > kSampleSize - 1) hi = kSampleSize - 1;
  if (lo > hi) return -1;
  std::int64_t hit = s.FindByte(lo, hi, b);
  return hit < 0 ? -1 : hit - s.offset();
}

// A byte pair a b with both bytes at offsets from..to.
bool HasPair(SamplePtr s, std::int64_t from, std::int64_t to, std::uint8_t a, std::uint8_t b) {
  for (std::int64_t at = FindByte(s, from, to - 1, a); at >= 0; at = FindByte(s, at + 1, to - 1, a))
    if (s[at + 1] == b) return true;
  return false;
}

// Scitzo's start: its XOR word and jump, and a short backward LOOP between.
bool IsScitzo(SamplePtr at) {
  if (!SparseMatches(kScitzoStart, at)) return false;
  for (std::int64_t j = FindByte(at, 31, 36, 0xE2); j >= 0; j = FindByte(at, j + 1, 36, 0xE2))
    if (at[j + 1] > 0xF5) return true;
  return false;
}

// MOV AH,4A / MOV BX followed closely by both DOS calls and the SP and SI loads.
bool IsVclSpawn(SamplePtr at) {
  return SparseMatches(kVclSpawnStart, at) && HasPair(at, 2, 18, 0xCD, 0x21) &&
         HasPair(at, 2, 18, 0xCD, 0x2E) && FindByte(at, 2, 18, 0xBC) >= 0 &&
         FindByte(at, 2, 18, 0xBE) >= 0;
}

bool IsMovImm(std::uint8_t b) { return b >= 0xB8 && b <= 0xBF; }

// Decryptors pad their MOV chains with INC/DEC and STI.
std::int64_t SkipIncDec(SamplePtr s, std::int64_t p) {
  while ((s[p] >= 0x40 && s[p] <= 0x4F) || s[p] == 0xFB) ++p;
  return p;
}

bool IsFiller(std::uint8_t b) {
  return b == 0x90 || b == 0xF0 || b == 0xF8 || b == 0xF9 || b == 0xFB || b == 0xFC;
}
std::int64_t SkipFiller(SamplePtr s, std::int64_t p) {
  while (IsFiller(s[p])) ++p;
  return p;
}

// Three-byte instructions that may stand between the MOVs that matter: ALU
// operations on AX with an immediate, MOV AX,[mem], TEST AX and the MOVs into
// BX, BP and DI, which hold no part of the key.
bool IsThreeByte(std::uint8_t b) {
  switch (b) {
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
    case 0xA1: case 0xA9: case 0xBB: case 0xBD: case 0xBF:
      return true;
    default:
      return false;
  }
}

// The loop that closes a decryptor: the first opcode of the set at offsets
// from..299 whose displacement jumps backwards (above 80); -1 when none.
constexpr std::int64_t kLoopSearchLast = 299;
template <std::size_t N>
std::int64_t FindBackwardJump(SamplePtr s, std::int64_t from, const std::uint8_t (&opcodes)[N]) {
  for (std::int64_t j = from < 0 ? 0 : from; j <= kLoopSearchLast; ++j) {
    for (std::uint8_t op : opcodes)
      if (s[j] == op && s[j + 1] > 0x80) return j;
  }
  return -1;
}

}  // namespace

Str255 DetectManzon(SamplePtr s) {
  if (s[0] != 0xB9) return Str255();
  // Only the first LOOP that jumps back far enough is the virus's own.
  std::int64_t loop = -1;
  for (std::int64_t j = FindByte(s, 8, 67, 0xE2); j >= 0; j = FindByte(s, j + 1, 67, 0xE2)) {
    if (s[j + 1] > 0xBB) {
      loop = j;
      break;
    }
  }
  if (loop < 0) return Str255();
  std::int64_t target = loop + 2 + s[loop + 1] - 256;
  // The loop body, from its target to the displacement byte, holds a CS: prefix.
  if (FindByte(s, target, loop + 1, 0x2E) < 0) return Str255();
  if (s[2] != 0x05 || s[3] != 0xBE) return Str255();
  return Str255("Manzon");
}

Str255 DetectCallTarget(SamplePtr p, bool heuristics) {
  if (SparseMatches(kVclTrojan, p)) {
    std::uint16_t key_v = ShiftSum8(p);
    if (const char* name = NameOf(kCallVcl, key_v)) return Str255(name);
    return Keyed("Type VCL.Trojan.", key_v);
  }
  for (std::int64_t q = 0; q <= 4; ++q) {
    for (const SparseSignature& pattern : kCallPatterns)
      if (SparseMatches(pattern, p + q)) return Str255(pattern.name);
  }
  if (HasKey(kCallGate, ShiftSum8(p))) {
    std::uint16_t key_w = ShiftSum8(p + 4);
    if (const char* name = NameOf(kCallFamE, key_w)) return Str255(name);
    if (heuristics) return Keyed("Type FamE.", key_w);
  }
  return Str255();
}

Str255 DetectLoopFamily(SamplePtr s, bool heuristics, std::uint16_t sample_length) {
  Str255 verdict = DetectManzon(s);
  if (!verdict.empty()) return verdict;
  if (SparseMatches(kNoone, s)) return Str255(kNoone.name);

  // At each start offset the tests run in a fixed order; the first that
  // names something ends the search. A test whose bytes match but that
  // names nothing (a key without a name and no heuristics) passes on to the
  // next test, except the two quiet keys of the 8C .. 8B start.
  for (std::int64_t k = 0; k <= 2; ++k) {
    SamplePtr at = s + k;
    // The key of the bytes from at + 4, which only two of the tests read.
    auto key_k = [at] { return ShiftSum8(at + 4); };

    if (IsScitzo(at)) return Str255("Scitzo");
    for (std::uint64_t passing = QuickPassing(at); passing != 0; passing &= passing - 1) {  // in the rows' order
      const SparseSignature& row = kStartRows[static_cast<std::size_t>(std::countr_zero(passing))];
      if (SparseMatches(row, at)) return Str255(row.name);
    }

    if (SparseMatches(kVclTrivial, at)) {
      if (const char* name = NameOf(kDividide, key_k())) return Str255(name);
      if (heuristics) return Keyed("VCL.Trivial.", key_k());
    }
    if (SparseMatches(kPredator, at)) return Str255("Predator");
    if (SparseMatches(kFamIStart, at)) {
      std::uint16_t key_i = ShiftSum4(at + 13);
      if (const char* name = NameOf(kFamI, key_i)) return Str255(name);
      if (heuristics) return Keyed("Type FamI.", key_i);
    }
    if (SparseMatches(kOntario3, at)) return Str255(kOntario3.name);
    if (IsVclSpawn(at)) return Str255("VCL.Spawn");

    // A leading CALL is followed as if it stood at offset 0.
    if (at[0] == 0xE8 && at.Word(1) < sample_length) {
      verdict = DetectCallTarget(s + (std::int64_t{at.Word(1)} + 3), heuristics);
      if (!verdict.empty()) return verdict;
    }

    if (at[0] == 0x8C && at[2] == 0x8B) {
      if (SparseMatches(kSysLock, at)) return Str255(kSysLock.name);
      if (SparseMatches(kVComm, at)) return Str255(kVComm.name);
      const std::uint16_t key = key_k();
      std::uint16_t key_l = ShiftSum8(at);
      std::uint32_t pair = (std::uint32_t{key} << 16) | key_l;
      if (const char* name = NameOf(kFamXPairs, pair)) return Str255(name);
      if (HasKey(kFamXSilent, key)) return Str255();
      if (const char* name = NameOf(kFamXKeyL, key_l)) return Str255(name);
      if (heuristics) {
        Str255 name = Keyed("Type FamX.", key);
        name += "-";
        name += HexStr(key_l, 4);
        return name;
      }
    }
  }
  return Str255();
}

Str255 DetectMovChain(SamplePtr s, bool /*heuristics*/) {
  BoundedString<kMovChainMax> verdict;

  // Stage A: each round takes one MOV reg,imm16 into the accumulator. From
  // the second MOV on, an ADD/XOR with a word immediate (81, maybe after a
  // CS: prefix) must follow; then the backward JNZ or LOOP after it keys the
  // family and ends the detector. A search that finds no loop goes on with
  // the next round.
  std::int64_t p = 0;
  std::uint16_t a = 1;
  for (int movs = 1;; ++movs) {
    p = SkipIncDec(s, p);
    if (!IsMovImm(s[p])) break;
    a = static_cast<std::uint16_t>(s[p] + 4 * a);
    p += 3;
    if (movs < 2) continue;
    p = SkipIncDec(s, p);
    if (s[p] == 0x2E) ++p;
    if (s[p] != 0x81) break;
    p = SkipIncDec(s, p + 4);
    std::int64_t loop = FindBackwardJump(s, p, {0x75, 0xE2});
    if (loop >= 0) {
      std::uint16_t key = static_cast<std::uint16_t>(a + s[loop]);
      if (const char* name = NameOf(kVirogen, key)) {
        verdict = name;
      } else {
        verdict = "Type Virogen.";
        verdict += HexStr(key, 4);
      }
      return Str255(verdict);
    }
  }

  // Stage B: three MOVs into the accumulator, with filler and other
  // three-byte instructions stepped over; the decryptor's loop follows the
  // 4-byte instruction after the third MOV.
  p = 0;
  std::uint16_t b = 1;
  std::int64_t third = 0;
  for (int i = 0; i < 3; ++i) {
    for (;;) {
      if (IsFiller(s[p])) {
        ++p;
      } else if (IsThreeByte(s[p])) {
        p += 3;
      } else {
        break;
      }
    }
    if (!IsMovImm(s[p])) return Str255();
    b = static_cast<std::uint16_t>(s[p] + 4 * b);
    third = p;
    p += 3;
  }
  p = SkipFiller(s, third + 7);
  std::int64_t loop = FindBackwardJump(s, p, {0x74, 0x75, 0xE2});
  if (loop < 0) return Str255();
  std::uint16_t key_m = static_cast<std::uint16_t>(b + 256 * s[loop] + s[loop + 1]);
  if (const char* name = NameOf(kAvrQux, key_m)) {
    verdict = name;
  } else {
    verdict = "Type_AVRQUX.";
    verdict += HexStr(key_m, 4);
  }
  return Str255(verdict);
}

}  // namespace varnox
