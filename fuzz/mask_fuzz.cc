// Arbitrary masks and names: the wildcard matcher must agree with a plain
// table-filling matcher, and never take more than linear passes per "*".
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/directory_listing.h"

namespace {

bool Reference(std::string_view p, std::string_view n) {
  // match[i][j]: the first i pattern characters match the first j name characters.
  std::vector<std::vector<bool>> match(p.size() + 1, std::vector<bool>(n.size() + 1, false));
  match[0][0] = true;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    for (std::size_t j = 0; j <= n.size(); ++j) {
      if (p[i - 1] == '*') {
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else if (j > 0) {
        match[i][j] = match[i - 1][j - 1] && (p[i - 1] == '?' || p[i - 1] == n[j - 1]);
      }
    }
  }
  return match[p.size()][n.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view pattern = input.substr(0, nul), name = input.substr(nul + 1);
  if (pattern.size() > 512 || name.size() > 512) return 0;  // the reference is quadratic
  if (varnox::WildcardMatch(pattern, name) != Reference(pattern, name)) __builtin_trap();
  return 0;
}
