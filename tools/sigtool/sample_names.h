// Detection names for collected samples: a collection label such as
// "Email-Worm.VBS.LoveLetter.bb" becomes "VBS.LoveLetter.BB".
#ifndef VARNOX_TOOLS_SIGTOOL_SAMPLE_NAMES_H_
#define VARNOX_TOOLS_SIGTOOL_SAMPLE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace varnox::sigtool {

// A label is CATEGORY.PLATFORM.Family[.more ...][.variant], optionally
// followed by ".txt" (how a collection stores some samples). The name is
// PLATFORM.Family[.more ...][.VARIANT]: the category goes, and a last part
// made of lower-case letters only (the variant) is written upper case.
// The category must begin with a capital letter; category and platform hold
// letters, digits, '-' and '_' only; no part is empty. Empty when the label
// does not have that form (a "Readme.txt", a "desktop.ini").
std::string NameFromLabel(std::string_view label);

// PLATFORM.Family: the first two parts of a name.
std::string FamilyOf(std::string_view name);

// The one name that fits every name given: the name itself when all are
// equal, else their common family; empty when the families differ.
std::string CommonName(const std::vector<std::string>& names);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_SAMPLE_NAMES_H_
