// The detector chain: order, conditions and the first verdict that ends it.
#include "dos/detector_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "dos/sample.h"

namespace varnox {
namespace {

// Neither a chain input nor a sample position can be made without naming
// the sample it reads, so no detector can fall back on a buffer that two
// scanners share.
static_assert(!std::is_default_constructible_v<ChainInput>);
static_assert(!std::is_constructible_v<ChainInput, Sample*>);
static_assert(!std::is_default_constructible_v<SamplePtr>);
static_assert(!std::is_constructible_v<SamplePtr, std::int64_t>);

std::string g_calls;

bool Always(const ChainInput&) { return true; }
bool Heuristics(const ChainInput& in) { return in.heuristics; }

TEST(DetectorChain, FirstNonEmptyVerdictWinsAndConditionsGate) {
  const DetectorStep steps[] = {
      {"a", Always, [](const ChainInput&) { g_calls += "a"; return Str255(); }},
      {"b", Heuristics, [](const ChainInput&) { g_calls += "b"; return Str255("B"); }},
      {"c", nullptr, [](const ChainInput&) { g_calls += "c"; return Str255("[Packer]"); }},  // no condition
      {"d", Always, [](const ChainInput&) { g_calls += "d"; return Str255("D"); }},
  };
  Sample sample;
  ChainInput in(sample);
  g_calls.clear();
  EXPECT_EQ(RunDetectorChain(steps, in).view(), "[Packer]");  // a bracketed name ends it too
  EXPECT_EQ(g_calls, "ac");
  in.heuristics = true;
  g_calls.clear();
  EXPECT_EQ(RunDetectorChain(steps, in).view(), "B");
  EXPECT_EQ(g_calls, "ab");
}

TEST(DetectorChain, HasEighteenSteps) {
  EXPECT_EQ(DetectorChain().size(), 18u);
  EXPECT_STREQ(DetectorChain().front().name, "DetectHookCode");
  EXPECT_STREQ(DetectorChain().back().name, "IsMalta");
}

}  // namespace
}  // namespace varnox
