// Arbitrary bytes as the default-parameter variable and the argument words:
// the parameter object and the options read from it must neither crash nor
// read out of bounds, every argument must stay one word, and no switch,
// value or target may appear that no given word holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/parse_options.h"

namespace {

std::string Upper(std::string_view s) {
  std::string u;
  for (char c : s) u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return u;
}

bool HoldsHiddenSwitch(const std::string& s) {
  // The hidden sequence pauses for seconds and ends the process.
  std::string u = Upper(s);
  return u.find("HACKER") != std::string::npos || u.find("CRACK") != std::string::npos;
}

bool AllBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Whether some word begins with one of the dash forms of a switch name.
bool SomeWordStartsWith(const std::vector<std::string>& words, std::string_view prefix) {
  for (const std::string& w : words)
    if (Upper(w).starts_with(prefix)) return true;
  return false;
}

// Whether a value is the tail of some word after its "=" or ":".
bool IsValueOfSomeWord(const std::vector<std::string>& words, const std::string& value) {
  for (const std::string& w : words)
    if (w.size() > value.size() && std::string_view(w).ends_with(value)) {
      char sign = w[w.size() - value.size() - 1];
      if (sign == '=' || sign == ':') return true;
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (HoldsHiddenSwitch(input)) return 0;
  // NUL separates the variable's text from the arguments, and each argument
  // from the next.
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    std::size_t nul = input.find('\0', begin);
    parts.push_back(input.substr(begin, nul == std::string::npos ? std::string::npos : nul - begin));
    if (nul == std::string::npos) break;
    begin = nul + 1;
  }
  ::setenv("varnoxfuzz", parts[0].c_str(), 1);
  std::vector<std::string> args = {"/x/varnoxfuzz"};
  args.insert(args.end(), parts.begin() + 1, parts.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  varnox::CommandLine k(static_cast<int>(args.size()), argv.data());
  std::vector<std::string> given = varnox::SplitVariableText(parts[0]);
  for (std::size_t i = 1; i < args.size(); ++i)
    if (!AllBlank(args[i])) given.push_back(args[i]);
  if (k.Words() != given) __builtin_trap();
  if (k.plain_word_count() > k.word_count()) __builtin_trap();
  for (const char* name : {"Log", "LogAll", "LogDel", "Heur", "All", "Del", "File", "List", "?"}) {
    bool has = k.HasSwitch(name);
    std::string value = k.SwitchValue(name);
    if (!has && !value.empty()) __builtin_trap();
    if (has && !SomeWordStartsWith(given, "-" + Upper(name))) __builtin_trap();
  }
  std::string first = k.FirstPath();
  if (!first.empty() && first[0] != '/' && first[0] != '.') __builtin_trap();

  varnox::Options o = varnox::ParseOptions(k);
  if (o.erase && !SomeWordStartsWith(given, "-DEL") && !SomeWordStartsWith(given, "-REMOVE"))
    __builtin_trap();
  if (o.scan_all && !SomeWordStartsWith(given, "-ALL")) __builtin_trap();
  for (const std::string* value : {&o.mask_text, &o.list_name, &o.json_name})
    if (!value->empty() && !IsValueOfSomeWord(given, *value)) __builtin_trap();
  for (const std::string& e : o.excludes)
    if (!IsValueOfSomeWord(given, e)) __builtin_trap();
  for (const std::string& t : o.targets) {
    bool named = false;
    for (const std::string& w : given) named = named || w == t || (!w.empty() && w[0] == '.');
    if (!named) __builtin_trap();
  }
  return 0;
}
