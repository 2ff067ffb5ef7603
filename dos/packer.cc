// The packer, protector and decryptor-loop detector.
//
// A loop is named by the registers the code loads before it, the loop
// instruction itself and a hash of the eight bytes in front of it.
#include "dos/packer.h"

#include "dos/byte_lanes.h"

#include <cstddef>
#include <span>

#include "dos/packer_tables.h"
#include "dos/pattern.h"
#include "text/text.h"

namespace varnox {
namespace packer {
namespace {

using PackerName = BoundedString<kNameMax>;

bool Holds(const PackerRow& row, std::uint16_t key_s) {
  switch (row.test) {
    case KeySTest::kEquals: return key_s == row.a;
    case KeySTest::kMasked: return (key_s & row.a) == row.b;
    case KeySTest::kAbove: return key_s > row.a;
    default: return false;
  }
}

// The table's name for the two keys; empty when KeyP has no row or nothing
// of it applies.
PackerName LookupLoop(std::uint16_t key_p, std::uint16_t key_s, bool heuristics) {
  std::span<const PackerRow> rows = RowsWithKey<PackerRow>(kPackerTable, key_p);
  const PackerRow* named = nullptr;
  const PackerRow* fallback = nullptr;
  for (const PackerRow& row : rows) {
    if (IsFallback(row)) fallback = &row;
    else if (Holds(row, key_s)) named = &row;  // a later entry replaces an earlier one
  }
  if (named != nullptr) return PackerName(named->name);
  if (fallback == nullptr || (fallback->test == KeySTest::kElseHeur && !heuristics)) return {};
  return PackerName(fallback->name) + HexStr(key_s, 4) + fallback->post;
}

bool IsFiller(std::uint8_t b) {
  return b == 0x90 || b == 0xA1 || b == 0xF5 || b == 0xF8 || b == 0xF9 || b == 0xFB ||
         b == 0xFC;
}

constexpr int kCX = 1;


// Bytes of a sample window already proved to lie inside the sample.
struct RawBytes {
  const std::uint8_t* raw;
  std::uint8_t operator[](std::int64_t k) const { return raw[k]; }
  std::uint16_t Word(std::int64_t k) const {
    return static_cast<std::uint16_t>(raw[k] | (raw[k + 1] << 8));
  }
};

// What the pass up to the loop saw.
struct LoopPass {
  std::uint16_t reg_imm[8] = {};
  std::uint16_t mov_count = 0;
  std::uint16_t fill_count = 0;
  std::int64_t e = -1;  // offset of the loop's displacement byte
};

// One pass from offset 7 to 112 that notes every MOV r,imm16 and filler
// instruction, up to the first backward JNZ or LOOP; the pass advances one
// byte at a time, so immediates are scanned as code too. It reads offsets up
// to 114.
template <typename Bytes>
LoopPass PassToLoop(const Bytes& p) {
  LoopPass s;
  // The loop instruction is no MOV and no filler, so the first one ends the
  // pass wherever it lies; code without one is done before any counting.
  std::int64_t loop = -1;
  for (std::int64_t j = 7; j <= 112; ++j) {
    const std::uint8_t b = p[j];
    if (((b == 0x75) | (b == 0xE2)) & (p[j + 1] >= 0xC0)) {
      loop = j;
      break;
    }
  }
  if (loop < 0) return s;
  for (std::int64_t j = 7; j <= loop && s.e < 0; ++j) {
    std::uint8_t b = p[j];
    if (b >= 0xB8 && b <= 0xBF) {
      s.reg_imm[b - 0xB8] = p.Word(j + 1);
      ++s.mov_count;
    } else if ((b == 0xF7 && p[j + 1] == 0xDA) || IsFiller(b)) {
      ++s.fill_count;
    } else if ((b == 0x75 || b == 0xE2) && p[j + 1] >= 0xC0) {
      s.e = j + 1;
    }
  }
  return s;
}

// Whether offsets 7 to 112 of raw hold a JNZ or LOOP back, the one thing
// that ends the pass, sixteen offsets a step; the last step overlaps the
// one before it.
bool MayEndLoop(const std::uint8_t* raw) {
  const ByteLanes jnz = SplatLanes(0x75), loop = SplatLanes(0xE2), back = SplatLanes(0xC0);
  for (int i : {7, 23, 39, 55, 71, 87, 97}) {
    const ByteLanes op = LoadLanes(raw + i), disp = LoadLanes(raw + i + 1);
    if (AnyLaneSet(reinterpret_cast<ByteLanes>(((op == jnz) | (op == loop)) & (disp >= back))))
      return true;
  }
  return false;
}

Str255 Detect(SamplePtr p, std::uint16_t sample_length, bool heuristics) {
  // Only a read that ended before the buffer was full is examined.
  if (sample_length < 150 || sample_length > 5000) return {};

  const std::uint8_t* raw = p.Window(114);
  if (raw != nullptr && !MayEndLoop(raw)) return {};
  const LoopPass pass = raw != nullptr ? PassToLoop(RawBytes{raw}) : PassToLoop(p);
  const std::uint16_t* reg_imm = pass.reg_imm;
  const std::uint16_t mov_count = pass.mov_count;
  const std::uint16_t fill_count = pass.fill_count;
  const std::int64_t e = pass.e;
  if (e < 0 || mov_count < 2) return {};

  const std::uint16_t key_s = ShiftSum8(p + (e - 9));
  const std::uint16_t loop_word = static_cast<std::uint16_t>(p[e] * 256 + p[e - 1]);
  std::uint16_t reg_pattern = 0;
  for (int r = 0; r < 8; ++r)
    reg_pattern = static_cast<std::uint16_t>(reg_pattern * 4 + (reg_imm[r] != 0 ? 1 : 0));
  const std::uint16_t cx = reg_imm[kCX];

  if (fill_count >= 7 && mov_count >= 11 && reg_pattern >= 5397) {
    if ((cx == 979 && loop_word == 0xD1E2) || (cx == 988 && loop_word == 0xDAE2)) {
      PackerName name("EbbelWoi.QUX");
      name += static_cast<char>('a' + cx % 4);
      return name;
    }
  }

  const std::uint16_t key_p = static_cast<std::uint16_t>(reg_pattern + loop_word);
  PackerName result = LookupLoop(key_p, key_s, heuristics);

  if (result.empty() && heuristics) {
    if (fill_count >= 7 && mov_count >= 11 && key_p >= 5397 && cx > 768 && cx < 4352 &&
        p[e - 1] == 0xE2) {
      result = PackerName("Type_EbbelWoi (") + FormatNum16(static_cast<std::int16_t>(cx)) + ")";
    } else if (mov_count < 8) {
      result = PackerName("Type_FamW.") + HexStr(key_p, 4) + "-" + HexStr(key_s, 4);
    }
  }
  return result;
}

}  // namespace
}  // namespace packer

Str255 DetectPacker(SamplePtr p, std::uint16_t sample_length, bool heuristics) {
  return packer::Detect(p, sample_length, heuristics);
}

}  // namespace varnox
