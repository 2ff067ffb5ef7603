// The tables of the overwriting-virus detector: its scoring rules, written
// in a small vocabulary of byte tests and effects, and the names of its
// variants, compiled from overwriter_rules.def and overwriter_variants.def.
#ifndef VARNOX_DOS_OVERWRITER_TABLES_H_
#define VARNOX_DOS_OVERWRITER_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/table.h"

namespace varnox::overwriter {

// ---- The scoring vocabulary the rule rows are written in ----

// What a rule does to the tally when it holds.
struct Effect {
  std::int8_t score = 0;  // -1: one down, but never below 0
  std::uint8_t dos_calls = 0;
  std::uint8_t breaks = 0;
  std::uint8_t traits = 0;  // bits or-ed in: 1 XOR, 2 LSEEK
  bool silly = false;
  bool companion = false;
};

constexpr Effect operator+(Effect a, Effect b) {
  return {static_cast<std::int8_t>(a.score + b.score),
          static_cast<std::uint8_t>(a.dos_calls + b.dos_calls),
          static_cast<std::uint8_t>(a.breaks + b.breaks),
          static_cast<std::uint8_t>(a.traits | b.traits),
          a.silly || b.silly,
          a.companion || b.companion};
}

inline constexpr Effect Score(int n) { return {static_cast<std::int8_t>(n), 0, 0, 0, false, false}; }
inline constexpr Effect Dos(int n) { return {0, static_cast<std::uint8_t>(n), 0, 0, false, false}; }
inline constexpr Effect Traits(int bits) { return {0, 0, 0, static_cast<std::uint8_t>(bits), false, false}; }
inline constexpr Effect Lower{-1, 0, 0, 0, false, false};
inline constexpr Effect Break{0, 0, 1, 0, false, false};
inline constexpr Effect Silly{0, 0, 0, 0, true, false};
inline constexpr Effect Companion{0, 0, 0, 0, false, true};

enum class TestKind : std::uint8_t { kIs, kAny, kUnder, kAtLeast };

// One condition on the bytes around the scan offset j.
struct ByteTest {
  TestKind kind = TestKind::kIs;
  std::int8_t at = 0;  // first byte tested is j + at
  std::uint8_t count = 0;
  std::array<std::uint8_t, 8> values{};
};

template <typename... V>
constexpr ByteTest MakeTest(TestKind kind, int at, V... values) {
  static_assert(sizeof...(V) >= 1 && sizeof...(V) <= 8, "a byte test takes 1 to 8 values");
  return {kind, static_cast<std::int8_t>(at), static_cast<std::uint8_t>(sizeof...(V)),
          {static_cast<std::uint8_t>(values)...}};
}
template <typename... V>
constexpr ByteTest Is(int at, V... bytes) { return MakeTest(TestKind::kIs, at, bytes...); }
template <typename... V>
constexpr ByteTest Any(int at, V... values) { return MakeTest(TestKind::kAny, at, values...); }
constexpr ByteTest Under(int at, int limit) { return MakeTest(TestKind::kUnder, at, limit); }
constexpr ByteTest AtLeast(int at, int limit) { return MakeTest(TestKind::kAtLeast, at, limit); }

inline constexpr std::size_t kMaxTests = 6;

struct ScoreRule {
  std::uint8_t key = 0;   // the opcode at j
  std::uint8_t rule = 0;  // the rule's number; the rows of one rule share it
  std::uint8_t j_below = 0;
  Effect effect;
  std::uint8_t test_count = 0;
  std::array<ByteTest, kMaxTests> tests{};
};

template <typename... T>
constexpr ScoreRule MakeRule(int rule, int opcode, int j_below, Effect effect, T... tests) {
  static_assert(sizeof...(T) <= kMaxTests, "too many byte tests in one rule row");
  return {static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(rule),
          static_cast<std::uint8_t>(j_below), effect,
          static_cast<std::uint8_t>(sizeof...(T)), {tests...}};
}

// The rows stand in rule order, every rule from 1 to 35 has a row, and every
// row does something.
constexpr bool RulesInOrder(std::span<const ScoreRule> rows) {
  int expected = 1;
  for (const ScoreRule& r : rows) {
    if (r.rule == expected + 1) ++expected;
    if (r.rule != expected) return false;
    Effect e = r.effect;
    if (e.score == 0 && e.dos_calls == 0 && e.breaks == 0 && e.traits == 0 && !e.silly &&
        !e.companion)
      return false;
    if (r.j_below == 0 || r.j_below > 170) return false;
  }
  return expected == 35;
}

#define OVERWRITER_RULE(rule, opcode, j_below, effect, ...) \
  MakeRule(rule, opcode, j_below, effect __VA_OPT__(, ) __VA_ARGS__),
inline constexpr auto kRules = FileOrderTable<ScoreRule>({
#include "dos/overwriter_rules.def"
}, RulesInOrder);
#undef OVERWRITER_RULE

// Only rows of the opcode at j can hold there, and sorting keeps the file
// order among the rows of one opcode, so a lookup by opcode applies exactly
// the rows that could hold, in the order the rules give.
inline constexpr auto kRulesByOpcode = SortedTable(kRules);

struct VariantRow {
  std::uint16_t key;
  const char* name;
};

// One row per variant key; a name holds 1 to 60 characters, which leaves
// room for " (" counter ")" in the 80 of the verdict.
#define OVERWRITER_VARIANT(key, name) {key, name},
inline constexpr auto kVariants = SortedTable<VariantRow>({
#include "dos/overwriter_variants.def"
}, UniqueKeys{}, NamesSound{.max = 60});
#undef OVERWRITER_VARIANT

// The rows of these tables, for the count the program shows: the rules once,
// though they are kept in two orders.
inline constexpr std::size_t kRowCount = RowCount(kRules, kVariants);

}  // namespace varnox::overwriter

#endif  // VARNOX_DOS_OVERWRITER_TABLES_H_
