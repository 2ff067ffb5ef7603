// The k folds of a held-out measure: a sample's fold is a hash of its path, so
// the split is the same on every run and for every engine's import.
#ifndef VARNOX_TOOLS_SIGTOOL_FOLDS_H_
#define VARNOX_TOOLS_SIGTOOL_FOLDS_H_

#include <cstdint>
#include <string_view>

namespace varnox::sigtool {

// The number of folds the import measures with.
inline constexpr int kFolds = 5;

// FNV-1a (64 bits) of the path, taken modulo k: records are made from the
// samples of every other fold and counted on the samples of this one.
constexpr int FoldOf(std::string_view path, int k = kFolds) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<int>(h % static_cast<std::uint64_t>(k));
}

static_assert(FoldOf("") == static_cast<int>(14695981039346656037ull % 5));

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_FOLDS_H_
