// Collection labels turned into detection names, and the merging of names.
#include "tools/sigtool/sample_names.h"

namespace varnox::sigtool {
namespace {

// Always yields at least one part: an empty text gives one empty part, and "a..b" gives "a", "",
// "b".
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool IsWord(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!IsWordChar(c)) return false;
  return true;
}

bool IsLowerVariant(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (c < 'a' || c > 'z') return false;
  return true;
}

}  // namespace

std::string NameFromLabel(std::string_view label) {
  // The suffix is removed only when something stays before it, so a bare ".txt" is kept as it is.
  if (label.size() > 4 && label.substr(label.size() - 4) == ".txt") label.remove_suffix(4);
  std::vector<std::string_view> parts = SplitDots(label);
  // With fewer than three parts there is no platform and family, and the label is refused.
  if (parts.size() < 3) return std::string();
  if (!IsWord(parts[0]) || parts[0][0] < 'A' || parts[0][0] > 'Z' || !IsWord(parts[1]))
    return std::string();
  std::string name(parts[1]);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty()) return std::string();
    for (char c : part)
      if (static_cast<unsigned char>(c) < 32 || c == '\t' || c == 127) return std::string();
    name += '.';
    // Upper-casing applies only to the last part, and only when there are four or more parts.
    // "Email-Worm.VBS.LoveLetter.bb" has i == 3 as its last part, so "bb" becomes "BB". In
    // "Trojan.DOS.abc" the last part is the family (i == 2), so it keeps its case.
    if (i + 1 == parts.size() && i > 2 && IsLowerVariant(part)) {
      for (char c : part) name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += part;
    }
  }
  return name;
}

// With no dot, or with only one, this returns the whole name, because substr with npos takes the
// rest.
std::string FamilyOf(std::string_view name) {
  std::size_t first = name.find('.');
  if (first == std::string_view::npos) return std::string(name);
  std::size_t second = name.find('.', first + 1);
  return std::string(name.substr(0, second));
}

// Returns at the first family that differs from the first name's. For "VBS.A.B" and "VBS.A.C" the
// names differ but the family matches, giving "VBS.A".
std::string CommonName(const std::vector<std::string>& names) {
  if (names.empty()) return std::string();
  bool same = true;
  std::string family = FamilyOf(names[0]);
  for (const std::string& name : names) {
    same = same && name == names[0];
    if (FamilyOf(name) != family) return std::string();
  }
  return same ? names[0] : family;
}

}  // namespace varnox::sigtool
