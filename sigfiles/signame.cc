// Packed and scrambled names of signature records.
#include "sigfiles/signame.h"

#include <cstdint>
#include <vector>

namespace varnox {
namespace {

// A name holds at most 126 bytes after the key byte: 127 pairs fill the
// 254 usable digits of a 255-byte line.
constexpr std::size_t kMaxNameBytes = 126;

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const std::array<std::string_view, 30>& SigPairTable() {
  static constexpr std::array<std::string_view, 30> kTable = {
      "",   "Mi", "rc", "VB", "S.", "Tr", "oj", "an", "Wo", "rm", "Ge",
      "ne", "ri", "c.", "Dr", "op", "pe", "r.", "Ba", "tc", "h.",
      "Un", "kn", "ow", "n.", "In", "te", "rn", "al", "er"};
  return kTable;
}

int HexPairValue(char high, char low) {
  int h = HexDigit(high);
  int l = HexDigit(low);
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

bool DecodeSigName(std::string_view line, Str255* name) {
  name->clear();
  std::size_t n = line.size() / 2;  // a final odd digit is ignored
  if (n == 0) return true;
  int key = HexPairValue(line[0], line[1]);
  std::uint8_t k = key < 0 ? 0 : static_cast<std::uint8_t>(key);
  std::uint8_t m = static_cast<std::uint8_t>(n - 1);
  const auto& pairs = SigPairTable();
  for (std::size_t i = 1; i <= m; ++i) {
    int b = HexPairValue(line[2 * i], line[2 * i + 1]);
    if (b < 0) return false;
    std::uint8_t v = static_cast<std::uint8_t>(k - b - 1);
    v = static_cast<std::uint8_t>(v ^ (i ^ m));
    if (v >= 1 && v <= 29) {
      *name += pairs[v];
    } else {
      *name += static_cast<char>(v);
    }
  }
  return true;
}

bool SigNameDecodes(std::string_view line) {
  // Every name line of a file passes here at start-up: one table look-up a
  // byte, no branch.
  static constexpr auto kIsHex = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = HexDigit(static_cast<char>(c)) >= 0;
    return table;
  }();
  // Every digit from the third up to the last one of a whole pair.
  std::size_t end = line.size() / 2 * 2;
  bool hex = true;
  for (std::size_t i = 2; i < end; ++i) hex &= kIsHex[static_cast<unsigned char>(line[i])];
  return hex;
}

bool EncodeSigName(std::string_view name, std::string* line, std::string* error) {
  const auto& pairs = SigPairTable();
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 1 && b <= 29) {
      *error = "the name holds the control byte " + std::to_string(b) +
               ", which a name line cannot carry";
      return false;
    }
  }
  // Fewest bytes: best[i] is the shortest packing of name[i..], and
  // choice[i] the pair entry that starts it (0: a single byte).
  std::size_t len = name.size();
  std::vector<std::size_t> best(len + 1, 0);
  std::vector<int> choice(len + 1, 0);
  for (std::size_t i = len; i-- > 0;) {
    best[i] = best[i + 1] + 1;
    choice[i] = 0;
    if (i + 1 < len) {
      for (int j = 1; j <= 29; ++j) {
        if (name.substr(i, 2) == pairs[j] && best[i + 2] + 1 <= best[i]) {
          best[i] = best[i + 2] + 1;
          choice[i] = j;
          break;
        }
      }
    }
  }
  std::vector<std::uint8_t> plain;
  for (std::size_t i = 0; i < len;) {
    if (choice[i] != 0) {
      plain.push_back(static_cast<std::uint8_t>(choice[i]));
      i += 2;
    } else {
      plain.push_back(static_cast<std::uint8_t>(name[i]));
      i += 1;
    }
  }
  if (plain.size() > kMaxNameBytes) {
    *error = "the name needs " + std::to_string(plain.size()) +
             " bytes even with its letter pairs packed; a name line holds " +
             std::to_string(kMaxNameBytes);
    return false;
  }
  // The key byte only scrambles; derive it from the name so the same name
  // always gives the same line.
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  std::uint8_t k = static_cast<std::uint8_t>(hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto put = [&](std::uint8_t b) {
    *line += kDigits[b >> 4];
    *line += kDigits[b & 15];
  };
  line->clear();
  put(k);
  std::uint8_t m = static_cast<std::uint8_t>(plain.size());
  for (std::size_t i = 1; i <= m; ++i) {
    std::uint8_t v = static_cast<std::uint8_t>(plain[i - 1] ^ (i ^ m));
    put(static_cast<std::uint8_t>(k - 1 - v));
  }
  return true;
}

}  // namespace varnox
