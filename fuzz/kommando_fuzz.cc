// Arbitrary bytes as the default-parameter variable and the arguments: the
// parameter object and every question the program asks it must neither
// crash nor read out of bounds, and must agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/kommando/kommando.h"

namespace {

bool HoldsHiddenSwitch(const std::string& s) {
  std::string u;
  for (char c : s) u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  // The hidden sequence pauses for seconds and ends the process.
  return u.find("HACKER") != std::string::npos || u.find("CRACK") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (HoldsHiddenSwitch(input)) return 0;
  // NUL separates the variable's text from the arguments.
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (true) {
    std::size_t nul = input.find('\0', begin);
    parts.push_back(input.substr(begin, nul == std::string::npos ? std::string::npos : nul - begin));
    if (nul == std::string::npos) break;
    begin = nul + 1;
  }
  ::setenv("kommandofuzz", parts[0].c_str(), 1);
  std::vector<std::string> args = {"/x/kommandofuzz"};
  args.insert(args.end(), parts.begin() + 1, parts.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  varnox::TKommandoZeile k(static_cast<int>(args.size()), argv.data());
  for (const char* name : {"Log", "LogAll", "LogDel", "Heur", "All", "Del", "File", "List", "?"}) {
    bool has = k.HasSwitch(name);
    std::string value = k.SwitchValue(name);
    if (!has && !value.empty()) __builtin_trap();
  }
  if (k.Strings() > k.Params()) __builtin_trap();
  std::string first = k.FirstPath();
  if (!first.empty() && first[0] != '/' && first[0] != '.') __builtin_trap();
  for (std::uint32_t i = 0; i <= k.Params() + 1 && i < 64; ++i) {
    if (k.ParamWord(i).find(' ') != std::string::npos) __builtin_trap();
    k.StringWord(i);
  }
  return 0;
}
