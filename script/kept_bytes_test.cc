// The block packing of the line readers against a byte-by-byte filter of the same sixteen bytes.
#include "script/kept_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "text/text.h"

namespace varnox::kept_bytes {
namespace {

// What the readers keep of the first n bytes, one byte at a time.
std::string KeptOneByOne(const unsigned char* block, Kind kind, std::size_t n) {
  std::string kept;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = UpCaseChar(block[i]);
    bool keep = kind == Kind::kScript
                    ? c >= 33 && c <= 128
                    : c >= 33 && c <= 127 && std::string_view("+.{}:").find(static_cast<char>(c)) ==
                                                 std::string_view::npos;
    if (keep) kept += static_cast<char>(c);
  }
  return kept;
}

// Random blocks, drawn now from all bytes and now from the edges of the
// ranges, the separators, the letters and the line ends.
TEST(PackKept, KeepsWhatTheBytewiseFilterKeeps) {
  if (!HaveBlockPacking()) GTEST_SKIP() << "this processor has no byte shuffles";
  std::mt19937 random(31);
  const unsigned char edges[] = {0,   13,  10,  32,  33,  39,  43,  46,  58,  64,  65,  90, 91,
                                 96,  97,  122, 123, 125, 126, 127, 128, 129, 132, 148, 154, 255};
  for (int round = 0; round < 200000; ++round) {
    unsigned char block[kBlock];
    for (unsigned char& b : block)
      b = round % 2 == 0 ? static_cast<unsigned char>(random())
                         : edges[random() % std::size(edges)];
    unsigned expected_ends = 0, expected_feeds = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      if (block[i] == '\r' || block[i] == '\n') expected_ends |= 1u << i;
      if (block[i] == '\n') expected_feeds |= 1u << i;
    }
    ASSERT_EQ(LineEnds(block), expected_ends) << "round " << round;
    ASSERT_EQ(LineEndsOf(block, Kind::kScript), expected_ends) << "round " << round;
    ASSERT_EQ(LineEndsOf(block, Kind::kIrc), expected_feeds) << "round " << round;
    for (Kind kind : {Kind::kScript, Kind::kIrc}) {
      unsigned char out[kBlock];
      std::size_t n = PackKept(block, out, kind);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out), n), KeptOneByOne(block, kind, 16))
          << "round " << round << (kind == Kind::kScript ? " script" : " irc");
      // Only the bytes before a line end, as at the end of a line.
      std::size_t first = random() % (kBlock + 1);
      n = PackKept(block, out, kind, (1u << first) - 1);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out), n),
                KeptOneByOne(block, kind, first))
          << "round " << round << ", the first " << first;
    }
  }
}

// Four blocks a step against one block a step, over whole lines: from any
// count the line stands at, with and without line ends looked for, in
// buffers whose line ends are now rare, now frequent, and in text whose
// bytes are mostly kept, so that the line fills up within a run.
TEST(PackBlocks, FourBlocksAStepPackWhatOneBlockAStepPacks) {
  if (!HaveWidePacking()) GTEST_SKIP() << "this processor compresses no byte vectors";
  std::mt19937 random(47);
  constexpr std::size_t kLimit = 255;
  for (int round = 0; round < 100000; ++round) {
    unsigned char in[300];
    const unsigned mode = round % 4;
    for (unsigned char& b : in) {
      unsigned r = static_cast<unsigned>(random());
      if (mode == 0) b = static_cast<unsigned char>(r);
      else if (mode == 1) b = r % 97 == 0 ? '\n' : r % 89 == 0 ? '\r' : static_cast<unsigned char>(r >> 8);
      else if (mode == 2) b = static_cast<unsigned char>('A' + r % 58);
      else b = r % 300 == 0 ? '\n' : static_cast<unsigned char>(33 + r % 95);
    }
    const std::size_t n = random() % (sizeof in + 1);
    const std::size_t start = random() % (kLimit + 1);
    for (Kind kind : {Kind::kScript, Kind::kIrc}) {
      for (std::size_t room : {kBlock, kBlock + 1}) {
        for (bool look_for_ends : {false, true}) {
          unsigned char wide[kLimit + kBlock], narrow[kLimit + kBlock];
          std::memset(wide, '#', sizeof wide);
          std::memset(narrow, '#', sizeof narrow);
          std::size_t wide_count = start, narrow_count = start;
          bool wide_end = false, narrow_end = false;
          std::size_t wide_used = PackBlocks(in, n, wide, &wide_count, kLimit, room,
                                             look_for_ends ? &wide_end : nullptr, kind);
          std::size_t narrow_used = PackBlocks16(in, n, narrow, &narrow_count, kLimit, room,
                                                 look_for_ends ? &narrow_end : nullptr, kind);
          const std::string where = "round " + std::to_string(round) + " n " +
                                    std::to_string(n) + " from " + std::to_string(start);
          ASSERT_EQ(wide_used, narrow_used) << where;
          ASSERT_EQ(wide_count, narrow_count) << where;
          ASSERT_EQ(wide_end, narrow_end) << where;
          ASSERT_LE(wide_count, kLimit) << where;
          ASSERT_EQ(std::string_view(reinterpret_cast<char*>(wide + start), wide_count - start),
                    std::string_view(reinterpret_cast<char*>(narrow + start), narrow_count - start))
              << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnox::kept_bytes
