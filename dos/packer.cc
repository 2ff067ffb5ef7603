// The packer, protector and decryptor-loop detector.
//
// A loop is named by the registers the code loads before it, the loop
// instruction itself and a hash of the eight bytes in front of it.
#include "dos/packer.h"

#include "dos/byte_lanes.h"

#include <bit>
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

// Bit j % 64 of half[j / 64] stands for offset j of a window, 0 to 127.
struct WindowBits {
  std::uint64_t half[2] = {};
};

// The offsets 0 to 127 of raw where fits(byte, byte after) holds, sixteen a
// step; it reads offsets up to 128.
template <typename Fits>
WindowBits BitsWhere(const std::uint8_t* raw, Fits fits) {
  WindowBits bits;
  for (int i = 0; i < 128; i += 16)
    bits.half[i / 64] |= std::uint64_t{LaneBits(fits(LoadLanes(raw + i), LoadLanes(raw + i + 1)))}
                         << (i % 64);
  return bits;
}

// Offsets from to last (0 <= from <= last <= 127).
WindowBits Span(int from, int last) {
  WindowBits bits;
  for (int h = 0; h < 2; ++h) {
    const int lo = from - 64 * h, hi = last - 64 * h;
    if (hi < 0 || lo > 63) continue;
    const std::uint64_t upto = hi >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << hi) - 1;
    bits.half[h] = lo <= 0 ? upto : upto & ~((std::uint64_t{1} << lo) - 1);
  }
  return bits;
}

// The pass of PassToLoop over a window of 129 bytes inside the sample, the
// same counts and loads taken from bit masks: the first loop instruction is
// the lowest bit of its mask, the counts are those of the MOV and filler
// bits up to it, and only the MOVs there are read one by one, in order.
LoopPass PassToLoopByBits(const std::uint8_t* raw) {
  LoopPass s;
  const ByteLanes jnz = SplatLanes(0x75), loop = SplatLanes(0xE2), back = SplatLanes(0xC0);
  const WindowBits window = Span(7, 112);
  WindowBits loops = BitsWhere(raw, [&](ByteLanes op, ByteLanes disp) {
    return reinterpret_cast<ByteLanes>(((op == jnz) | (op == loop)) & (disp >= back));
  });
  int first = -1;
  for (int h = 1; h >= 0; --h) {
    loops.half[h] &= window.half[h];
    if (loops.half[h] != 0) first = 64 * h + std::countr_zero(loops.half[h]);
  }
  if (first < 0) return s;
  const WindowBits upto = Span(7, first);
  const ByteLanes mov = SplatLanes(0xB8), eight = SplatLanes(8);
  const WindowBits movs = BitsWhere(raw, [&](ByteLanes op, ByteLanes) {
    return reinterpret_cast<ByteLanes>(op - mov < eight);
  });
  const WindowBits fills = BitsWhere(raw, [](ByteLanes op, ByteLanes next) {
    return reinterpret_cast<ByteLanes>(
        ((op == 0xF7) & (next == 0xDA)) | (op == 0x90) | (op == 0xA1) | (op == 0xF5) |
        (op == 0xF8) | (op == 0xF9) | (op == 0xFB) | (op == 0xFC));
  });
  for (int h = 0; h < 2; ++h) {
    std::uint64_t at = movs.half[h] & upto.half[h];
    s.mov_count = static_cast<std::uint16_t>(s.mov_count + std::popcount(at));
    const std::uint64_t filler = fills.half[h] & upto.half[h];
    s.fill_count = static_cast<std::uint16_t>(s.fill_count + std::popcount(filler));
    for (; at != 0; at &= at - 1) {
      const int j = 64 * h + std::countr_zero(at);
      s.reg_imm[raw[j] - 0xB8] = RawBytes{raw}.Word(j + 1);
    }
  }
  s.e = first + 1;
  return s;
}

Str255 Detect(SamplePtr p, std::uint16_t sample_length, bool heuristics) {
  // Only a read that ended before the buffer was full is examined.
  if (sample_length < 150 || sample_length > 5000) return {};

  const std::uint8_t* raw = p.Window(128);
  const LoopPass pass = raw != nullptr ? PassToLoopByBits(raw) : PassToLoop(p);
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
