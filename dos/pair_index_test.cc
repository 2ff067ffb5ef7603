// The sample's pair index against plain searches: its places, the searches
// that read them, and the whole chain's verdicts with and without it.
#include "dos/pair_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dos/detector_chain.h"
#include "dos/pattern.h"
#include "dos/sample.h"
#include "dos/small_family.h"

namespace varnox {
namespace {

class PairIndexTest : public ::testing::Test {
 protected:
  Sample sample;
  std::mt19937 rng{4242};

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // A byte of a kept pair (either half) most of the time, so that kept
  // pairs, near misses and more places than the index holds are common.
  std::uint8_t AnyByte() {
    if (Uniform(0, 3) == 0) return static_cast<std::uint8_t>(Uniform(0, 255));
    const std::uint16_t pair = kIndexedPairs[Uniform(0, PairIndex::kPairs - 1)];
    return static_cast<std::uint8_t>(Uniform(0, 1) == 0 ? pair >> 8 : pair & 0xFF);
  }

  // Random bytes up to a random end, zeros after it, and kept pairs planted
  // at the edges: offset 0, around the end, and at the last places of the
  // buffer.
  void Refill() {
    sample.Clear();
    const int used = Uniform(0, 2) == 0 ? Uniform(0, 300) : Uniform(0, kSampleSize);
    const bool sparse = Uniform(0, 1) == 0;
    for (int i = 0; i < used; ++i)
      sample.bytes[i] = sparse && Uniform(0, 40) != 0 ? 0 : AnyByte();
    for (int k = Uniform(0, 6); k > 0; --k) {
      int at = 0;
      switch (Uniform(0, 3)) {
        case 0: at = Uniform(0, 3); break;
        case 1: at = std::max(0, used + Uniform(-3, 2)); break;
        case 2: at = kSampleSize - 2 - Uniform(0, 3); break;
        default: at = Uniform(0, kSampleSize - 2); break;
      }
      at = std::min(at, kSampleSize - 2);
      const std::uint16_t pair = kIndexedPairs[Uniform(0, PairIndex::kPairs - 1)];
      sample.bytes[at] = static_cast<std::uint8_t>(pair >> 8);
      sample.bytes[at + 1] = static_cast<std::uint8_t>(pair & 0xFF);
    }
  }

  std::int64_t AnyLast() {
    switch (Uniform(0, 3)) {
      case 0: return Uniform(-2, 40);
      case 1: return Uniform(kSampleSize - 40, kSampleSize + 5);
      default: return Uniform(0, kSampleSize);
    }
  }
};

// Every kept pair's places in every range, as a look at each place gives
// them, from both scans; the index declines only where it must.
TEST_F(PairIndexTest, PlacesAreThoseOfANaiveSearch) {
  for (int round = 0; round < 300; ++round) {
    Refill();
    const std::int64_t last = AnyLast();
    const std::int64_t indexed = std::clamp<std::int64_t>(last, -1, kSampleSize - 2);
    const PairIndex widest(sample.bytes, last);
    const PairIndex halves = PairIndex::OfWidth(64, sample.bytes, last);
    const PairIndex wide = PairIndex::OfWidth(32, sample.bytes, last);
    const PairIndex narrow = PairIndex::OfWidth(1, sample.bytes, last);
    for (int k = 0; k < PairIndex::kPairs; ++k) {
      const std::uint8_t a = static_cast<std::uint8_t>(kIndexedPairs[k] >> 8);
      const std::uint8_t b = static_cast<std::uint8_t>(kIndexedPairs[k] & 0xFF);
      std::vector<std::uint16_t> all;
      for (std::int64_t i = 0; i <= indexed; ++i)
        if (sample.bytes[i] == a && sample.bytes[i + 1] == b) all.push_back(static_cast<std::uint16_t>(i));
      for (int q = 0; q < 12; ++q) {
        std::int64_t lo = Uniform(0, 2) == 0 ? Uniform(-3, 3) : Uniform(-3, kSampleSize);
        std::int64_t hi = Uniform(0, 2) == 0 ? indexed + Uniform(-2, 2) : lo + Uniform(-2, 400);
        std::vector<std::uint16_t> want;
        for (std::uint16_t at : all)
          if (at >= lo && at <= hi) want.push_back(at);
        const bool answerable = hi <= indexed && all.size() <= static_cast<std::size_t>(PairIndex::kHitCapacity);
        for (const PairIndex* index : {&widest, &halves, &wide, &narrow}) {
          std::span<const std::uint16_t> places;
          ASSERT_EQ(index->Places(sample.bytes, a, b, lo, hi, &places), answerable)
              << std::hex << kIndexedPairs[k] << std::dec << " " << lo << " " << hi << " last " << last;
          if (answerable) {
            ASSERT_EQ(std::vector<std::uint16_t>(places.begin(), places.end()), want)
                << std::hex << kIndexedPairs[k] << std::dec << " " << lo << " " << hi;
          }
        }
      }
    }
  }
}

TEST_F(PairIndexTest, DeclinesOtherPairsOtherBuffersAndARewrittenSample) {
  sample.bytes[10] = 0xB4;
  sample.bytes[11] = 0x4E;
  PairIndex index(sample.bytes, 100);
  std::span<const std::uint16_t> places;
  ASSERT_TRUE(index.Places(sample.bytes, 0xB4, 0x4E, 0, 100, &places));
  EXPECT_EQ(places.size(), 1u);
  EXPECT_FALSE(index.Places(sample.bytes, 0xB4, 0x4F, 0, 100, &places));
  Sample other;
  EXPECT_FALSE(index.Places(other.bytes, 0xB4, 0x4E, 0, 100, &places));
  EXPECT_FALSE(index.Places(sample.bytes, 0xB4, 0x4E, 0, 101, &places));

  // A write through a position of the sample stops the index, and the
  // search then finds what was written.
  SamplePtr at(sample, 0, &index);
  std::uint16_t position = 0;
  ASSERT_TRUE(FindHexBytes(at, "b44e", 100, &position));
  EXPECT_EQ(position, 13);
  at.Write(50, 0xB4);
  at.Write(51, 0x4E);
  EXPECT_FALSE(index.Places(sample.bytes, 0xB4, 0x4E, 0, 100, &places));
  sample.bytes[11] = 0;
  ASSERT_TRUE(FindHexBytes(at, "b44e", 100, &position));
  EXPECT_EQ(position, 53);
}

// The searches that ask the index give what they give without it.
TEST_F(PairIndexTest, SearchesThroughTheIndexAgreeWithPlainSearches) {
  static constexpr HexBytes kPatterns[] = {
      "b44e",     "b44ecd21", "3d004b75", "3d004b74", "80fc4b74", "80fc",   "c6060001", "c606",
      "b80157",   "b8023d",   "b801",     "e80000",   "cd21",     "cd2780", "292e",     "ff0e1304",
      "b4",       "b4b4",     "4e00",     "0000",     "b44eb44e", "a31304", "b106d3e0", "832e0300",
  };
  static constexpr std::uint8_t kBefore[3] = {')', '*', '?'};
  for (int round = 0; round < 300; ++round) {
    Refill();
    if (Uniform(0, 3) == 0)
      for (int k = Uniform(1, 8); k > 0; --k) sample.bytes[Uniform(0, kSampleSize - 2)] = '.';
    const std::int64_t last = AnyLast();
    PairIndex index(sample.bytes, last);
    for (int q = 0; q < 60; ++q) {
      const HexBytes& pattern = kPatterns[Uniform(0, std::size(kPatterns) - 1)];
      const std::int64_t offset = Uniform(0, 3) == 0 ? Uniform(-300, kSampleSize + 10) : Uniform(-3, 20);
      const auto length = static_cast<std::uint16_t>(
          Uniform(0, 3) == 0 ? Uniform(0, 65535) : std::max<std::int64_t>(0, last - offset + Uniform(-4, 3)));
      const SamplePtr plain(sample, offset);
      const SamplePtr indexed(sample, offset, &index);
      std::uint16_t want = 7, got = 7;
      const bool expected = FindHexBytes(plain, pattern, length, &want);
      ASSERT_EQ(FindHexBytes(indexed, pattern, length, &got), expected) << offset << " " << length;
      ASSERT_EQ(got, want) << offset << " " << length;

      const PairHits plain_hits(plain, length, pattern.data()[0], pattern.data()[1]);
      const PairHits indexed_hits(indexed, length, pattern.data()[0], pattern.data()[1]);
      const SamplePtr inner = indexed + Uniform(0, 50);
      const auto inner_length = static_cast<std::uint16_t>(std::max(0, length - Uniform(0, 60)));
      ASSERT_EQ(indexed_hits.Find(inner, pattern, inner_length, &got),
                plain_hits.Find(plain + (inner.offset() - offset), pattern, inner_length, &want));
      ASSERT_EQ(got, want);

      const std::int64_t lo = offset, hi = offset + length;
      ASSERT_EQ(FindAfterAnyOf(indexed, lo, hi, kBefore, '.'), FindAfterAnyOf(sample.bytes, lo, hi, kBefore, '.'))
          << lo << " " << hi;
    }
  }
}

// The CriCri search reads the places of 07 13 from the index: the same
// verdicts as its marker search, with the code planted anywhere, at the
// ends of its range and around the end of the index.
TEST_F(PairIndexTest, CriCriThroughTheIndexAgreesWithTheMarkerSearch) {
  static constexpr std::uint8_t kLetters[] = {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30, 0xE9, 0xC3, 0x00, 0x05};
  int named = 0;
  for (int round = 0; round < 4000; ++round) {
    sample.Clear();
    const int used = Uniform(0, 700);
    for (int i = 0; i < used; ++i)
      sample.bytes[i] = Uniform(0, 3) == 0 ? kLetters[Uniform(0, std::size(kLetters) - 1)] : 0x90;
    for (int k = Uniform(0, 3); k > 0; --k) {
      // A match at x: 2E 8A 27 07 13 26 30 from x - 1, and a JMP near to a RET before it.
      const int x = Uniform(0, 3) == 0 ? Uniform(17, 21) : Uniform(0, 2) == 0 ? Uniform(505, 530) : Uniform(1, 700);
      const std::uint8_t code[] = {0x2E, 0x8A, 0x27, 0x07, 0x13, 0x26, 0x30};
      for (int i = 0; i < 7; ++i) sample.bytes[x - 1 + i] = code[i];
      const int q = x - Uniform(0, 19);
      if (q >= 2) {
        sample.bytes[q - 1] = 0xE9;
        sample.bytes[q] = 0x02;
        sample.bytes[q + 1] = 0x00;
        sample.bytes[q + 3] = 0xC3;
      }
    }
    const std::int64_t offset = Uniform(0, 3) == 0 ? Uniform(-30, 30) : 0;
    const std::int64_t last = Uniform(0, 1) == 0 ? 513 : Uniform(0, 700);
    PairIndex index(sample.bytes, last);
    const std::uint16_t length = Uniform(0, 3) == 0 ? 174 : static_cast<std::uint16_t>(Uniform(0, 800));
    const Str255 want = DetectNatas(SamplePtr(sample, offset), length, false);
    ASSERT_EQ(DetectNatas(SamplePtr(sample, offset, &index), length, false).view(), want.view())
        << "round " << round << " offset " << offset << " last " << last;
    named += want.view() == "CriCri";
  }
  EXPECT_GT(named, 300);
}

std::vector<std::vector<std::uint8_t>> CorpusFiles() {
  std::vector<std::vector<std::uint8_t>> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(VARNOX_SOURCE_DIR "/fuzz/corpus/chain", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The whole chain names what it names with plain searches, and leaves the
// sample as they leave it, on the crafted samples, on those moved to
// other offsets among random bytes, and on random bytes with pieces of
// them planted.
TEST_F(PairIndexTest, ChainVerdictsEqualThoseOfPlainSearches) {
  const auto files = CorpusFiles();
  ASSERT_GT(files.size(), 10u);
  Sample plain_sample;
  int named = 0;
  for (int round = 0; round < 6000; ++round) {
    const auto& file = files[static_cast<std::size_t>(round) % files.size()];
    Refill();
    const int kind = round / static_cast<int>(files.size()) % 3;
    std::size_t at = 0, from = 0, count = file.size();
    if (kind == 1) at = static_cast<std::size_t>(Uniform(0, 600));
    if (kind == 2) {
      from = static_cast<std::size_t>(Uniform(0, static_cast<int>(file.size()) - 1));
      count = static_cast<std::size_t>(Uniform(1, 64));
      at = static_cast<std::size_t>(Uniform(0, kSampleSize - 1));
    }
    if (kind == 0) sample.Clear();
    count = std::min({count, file.size() - from, static_cast<std::size_t>(kSampleSize) - at});
    std::memcpy(sample.bytes + at, file.data() + from, count);
    std::memcpy(plain_sample.bytes, sample.bytes, sizeof sample.bytes);
    const auto length = static_cast<std::uint16_t>(kind == 0 ? std::min<std::size_t>(file.size(), kSampleSize)
                                                             : Uniform(0, kSampleSize));
    for (bool heuristics : {false, true}) {
      ChainInput in(sample);
      in.sample_length = length;
      in.heuristics = heuristics;
      in.program_file = Uniform(0, 3) != 0;
      ChainInput plain_in(plain_sample);
      plain_in.sample_length = in.sample_length;
      plain_in.heuristics = in.heuristics;
      plain_in.program_file = in.program_file;
      const Str255 got = RunDetectorChain(DetectorChain(), in);
      const Str255 want = RunDetectorChain(DetectorChain(), plain_in, ChainSearches::kPlain);
      ASSERT_EQ(got.view(), want.view()) << "round " << round << " length " << length;
      ASSERT_EQ(std::memcmp(sample.bytes, plain_sample.bytes, sizeof sample.bytes), 0) << "round " << round;
      named += !want.empty();
    }
  }
  // The crafted samples reach deep into the detectors: many are named.
  EXPECT_GT(named, 1000);
}

// The exact run and then the heuristic one over one index name what a
// plain exact run and then a plain heuristic run name, and leave the sample
// as they leave it, also where the first run rewrites the sample (and so
// invalidates the index the second one then uses).
TEST_F(PairIndexTest, ExactThenHeuristicRunsOverOneIndexEqualTwoPlainRuns) {
  const auto files = CorpusFiles();
  ASSERT_GT(files.size(), 10u);
  Sample plain_sample;
  int named = 0, heuristic = 0;
  for (int round = 0; round < 4000; ++round) {
    const auto& file = files[static_cast<std::size_t>(round) % files.size()];
    Refill();
    const bool moved = round / static_cast<int>(files.size()) % 2 == 1;
    const std::size_t at = moved ? static_cast<std::size_t>(Uniform(0, 600)) : 0;
    if (!moved) sample.Clear();
    const std::size_t count = std::min(file.size(), static_cast<std::size_t>(kSampleSize) - at);
    std::memcpy(sample.bytes + at, file.data(), count);
    std::memcpy(plain_sample.bytes, sample.bytes, sizeof sample.bytes);
    const auto length = static_cast<std::uint16_t>(moved ? Uniform(0, kSampleSize) : count);
    const bool heuristics = round % 3 != 0;
    const bool program_file = Uniform(0, 3) != 0;

    ChainInput in(sample);
    in.sample_length = length;
    in.heuristics = heuristics;
    in.program_file = program_file;
    const Str255 got = RunExactThenHeuristicChain(in);

    ChainInput plain_in(plain_sample);
    plain_in.sample_length = length;
    plain_in.program_file = program_file;
    Str255 want = RunDetectorChain(DetectorChain(), plain_in, ChainSearches::kPlain);
    if (want.empty() && heuristics) {
      plain_in.heuristics = true;
      want = RunDetectorChain(DetectorChain(), plain_in, ChainSearches::kPlain);
      heuristic += !want.empty();
    }
    ASSERT_EQ(got.view(), want.view()) << "round " << round << " length " << length;
    ASSERT_EQ(std::memcmp(sample.bytes, plain_sample.bytes, sizeof sample.bytes), 0) << "round " << round;
    named += !want.empty();
  }
  EXPECT_GT(named, 1000);
  EXPECT_GT(heuristic, 100);
}

// The step's verdict with plain searches, heuristics on, in a program file,
// on a copy of sample.
Str255 PlainVerdict(const DetectorStep& step, const Sample& sample, std::uint16_t length) {
  Sample copy;
  std::memcpy(copy.bytes, sample.bytes, sizeof copy.bytes);
  ChainInput in(copy);
  in.sample_length = length;
  in.heuristics = true;
  in.program_file = true;
  return step.detect(in);
}

// Each step's gate says no only where the step, with plain searches, names
// nothing and leaves the sample as it was: on random bytes as random files
// give (where the gates mostly say no), on the crafted samples at random
// lengths and around the shortest length at which the step names each (where
// a pattern the step needs ends its window), and on pieces of them among
// random bytes, with indexes of the chain's reach and of other reaches.
TEST_F(PairIndexTest, GatesSayNoOnlyWhereTheStepNamesNothing) {
  const auto files = CorpusFiles();
  ASSERT_GT(files.size(), 10u);
  Sample plain_sample;
  int gated_steps = 0;
  for (const DetectorStep& step : DetectorChain()) {
    if (step.may_name == nullptr) continue;
    ++gated_steps;
    std::vector<int> shortest(files.size(), -1);
    for (std::size_t f = 0; f < files.size(); ++f) {
      sample.Clear();
      const std::size_t count = std::min<std::size_t>(files[f].size(), kSampleSize);
      std::memcpy(sample.bytes, files[f].data(), count);
      for (int length = 0; length <= static_cast<int>(count) && shortest[f] < 0; ++length)
        if (!PlainVerdict(step, sample, static_cast<std::uint16_t>(length)).empty()) shortest[f] = length;
    }
    int closed = 0, named = 0;
    for (int round = 0; round < 3000; ++round) {
      const std::size_t f = static_cast<std::size_t>(round) % files.size();
      const auto& file = files[f];
      const int kind = round % 3;
      std::uint16_t length = 0;
      if (kind == 0) {
        sample.Clear();
        const std::size_t count = std::min<std::size_t>(file.size(), kSampleSize);
        std::memcpy(sample.bytes, file.data(), count);
        const int edge = shortest[f] >= 0 && Uniform(0, 1) == 0 ? std::max(0, shortest[f] + Uniform(-2, 2))
                                                                : Uniform(0, static_cast<int>(count) + 40);
        length = static_cast<std::uint16_t>(std::min(edge, kSampleSize));
      } else {
        length = static_cast<std::uint16_t>(Uniform(0, 2) == 0 ? Uniform(0, 600) : Uniform(0, kSampleSize));
        for (int i = 0; i < kSampleSize; ++i)
          sample.bytes[i] = i < length ? static_cast<std::uint8_t>(Uniform(0, 255)) : 0;
        if (kind == 1) {
          const std::size_t from = static_cast<std::size_t>(Uniform(0, static_cast<int>(file.size()) - 1));
          const std::size_t at = static_cast<std::size_t>(Uniform(0, std::max<int>(length, 1) - 1));
          const std::size_t count = std::min({file.size() - from, static_cast<std::size_t>(kSampleSize) - at,
                                              static_cast<std::size_t>(Uniform(1, 400))});
          std::memcpy(sample.bytes + at, file.data() + from, count);
        }
      }
      // The chain's reach, one around the end of the sample (where the
      // windows end), or any.
      const int reach = Uniform(0, 2);
      const std::int64_t last = reach == 0 ? length + 256 : reach == 1 ? length + Uniform(-40, 4) : AnyLast();
      const PairIndex index(sample.bytes, last);
      for (bool heuristics : {false, true}) {
        ChainInput in(sample);
        in.sample_length = length;
        in.heuristics = heuristics;
        in.program_file = Uniform(0, 3) != 0;
        in.pairs = const_cast<PairIndex*>(&index);
        if (step.may_name(in)) continue;
        ++closed;
        std::memcpy(plain_sample.bytes, sample.bytes, sizeof sample.bytes);
        ChainInput plain_in(plain_sample);
        plain_in.sample_length = in.sample_length;
        plain_in.heuristics = in.heuristics;
        plain_in.program_file = in.program_file;
        ASSERT_EQ(step.detect(plain_in).view(), "")
            << step.name << " round " << round << " length " << length << " last " << last;
        ASSERT_EQ(std::memcmp(sample.bytes, plain_sample.bytes, sizeof sample.bytes), 0)
            << step.name << " round " << round;
      }
      // How often the step names the sample at all, so that the cases above
      // are near ones.
      named += !PlainVerdict(step, sample, length).empty();
    }
    EXPECT_GT(closed, 600) << step.name;
    EXPECT_GT(named, 30) << step.name;
  }
  EXPECT_GT(gated_steps, 0);
}

// Each gate says yes on every crafted sample that its step names, stripped
// down to the bytes the step needs: each byte in turn is zeroed while the
// step still names the sample, and then the length is cut to the shortest
// that still names it. What is left is the first pattern of one rule and
// what follows it, at the end of its window: a gate that misses that
// rule's pair, or ends its window too soon, says no there. The indexes end
// before, at and after the sample's end.
TEST_F(PairIndexTest, GatesSayYesOnCraftedSamplesStrippedToWhatTheStepNeeds) {
  const auto files = CorpusFiles();
  for (const DetectorStep& step : DetectorChain()) {
    if (step.may_name == nullptr) continue;
    int stripped = 0;
    for (const auto& file : files) {
      sample.Clear();
      const int count = static_cast<int>(std::min<std::size_t>(file.size(), kSampleSize));
      std::memcpy(sample.bytes, file.data(), static_cast<std::size_t>(count));
      auto length = static_cast<std::uint16_t>(count);
      if (PlainVerdict(step, sample, length).empty()) continue;
      for (int i = 0; i < count; ++i) {
        const std::uint8_t kept = sample.bytes[i];
        if (kept == 0) continue;
        sample.bytes[i] = 0;
        if (PlainVerdict(step, sample, length).empty()) sample.bytes[i] = kept;
      }
      while (length > 0 && !PlainVerdict(step, sample, static_cast<std::uint16_t>(length - 1)).empty()) --length;
      ++stripped;
      for (int reach = -40; reach <= 257; reach += reach < 4 ? 1 : 253) {
        const PairIndex index(sample.bytes, length + reach);
        ChainInput in(sample);
        in.sample_length = length;
        in.program_file = true;
        in.pairs = const_cast<PairIndex*>(&index);
        for (bool heuristics : {false, true}) {
          in.heuristics = heuristics;
          EXPECT_TRUE(step.may_name(in)) << step.name << " length " << length << " reach " << reach;
        }
      }
    }
    EXPECT_GT(stripped, 3) << step.name;
  }
}

}  // namespace
}  // namespace varnox
