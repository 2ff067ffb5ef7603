// The parameter object: the joined parameter text, its words and its switches.
#include "driver/kommando/kommando.h"

#include <unistd.h>

#include <cstdlib>

#include "driver/locate.h"
#include "driver/report.h"
#include "text/text.h"

namespace varnox {
namespace {

// Null until SetKommando stores the instance that RunProgram creates; Kommando() hands it out to
// any code that needs the parameters.
TKommandoZeile* g_kommando = nullptr;

// Upper case over the whole word: words name files, so they are not cut.
std::string UpperWord(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(UpCaseChar(static_cast<unsigned char>(c)));
  return r;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The name of the running program file without directory and extension.
std::string ProgramBaseName(const char* argv0) {
  // A missing argv[0] gives an empty name, so the constructor then reads no environment variable.
  // For example, "/opt/bin/varnox.exe" becomes "varnox", and "a.b.c" loses only its last
  // extension, becoming "a.b".
  std::string_view name = argv0 != nullptr ? argv0 : "";
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// Milliseconds are turned into the microseconds that usleep takes.
void Pause(int milliseconds) { ::usleep(static_cast<useconds_t>(milliseconds) * 1000); }

// Reached only through RunHiddenSwitches; it ends the run with exit code 1.
[[noreturn]] void HiddenSequence() {
  // The console has no tone generator: each tone is a silence of its length.
  Pause(3000);
  WriteLine(FrameTitle("Quenby ruleZ u dudeZ! But not bad 4 ya' :-)"));
  Pause(3000);
  WriteLine("Entering the secret area ...");
  WriteLine("Parameter module kommando, revision 1.4");
  Pause(5555);
  ExitWith(1);
}

}  // namespace

TKommandoZeile::TKommandoZeile(int argc, char** argv) {
  const char* env = nullptr;
  // The environment variable named after the program file holds the default parameters, and these
  // come before the command-line arguments.
  std::string variable = ProgramBaseName(argc > 0 ? argv[0] : nullptr);
  if (!variable.empty()) env = std::getenv(variable.c_str());
  std::string t(TrimRightStr(env != nullptr ? env : ""));
  t += ' ';
  // Each argument is trimmed, empty ones are skipped, and one space is appended after each, so the
  // arguments are joined by single spaces. Text from the environment keeps any inner runs of
  // spaces it has.
  for (int i = 1; i < argc; ++i) {
    std::string_view w = TrimRightStr(TrimLeftStr(argv[i]));
    if (w.empty()) continue;
    t.append(w);
    t += ' ';
  }
  t = std::string(TrimLeftStr(TrimRightStr(t)));
  if (t.empty()) return;

  // Words are counted on " " + t; double quotes shield spaces from the count
  // (though ParamWord, below, splits on every space all the same).
  std::string u = " " + t;
  // For example, t = "/tmp -del" gives u = " /tmp -del". The spaces at 0 and 5 give params_ = 2,
  // but only "/tmp" raises strings_, because a word after a space that starts with '-' or is
  // another space is no string. A quote with no closing partner ends the count.
  for (std::size_t i = 0; i + 1 < u.size(); ++i) {
    if (u[i] == '"') {
      std::size_t close = u.find('"', i + 1);
      i = close == std::string::npos ? u.size() : close;
      continue;
    }
    if (u[i] == ' ') {
      ++params_;
      if (u[i + 1] != '-' && u[i + 1] != ' ') ++strings_;
    }
  }
  param_s_ = t;
}

void TKommandoZeile::RunHiddenSwitches() const {
  if (HasSwitch("HACKER") || HasSwitch("CRACK")) HiddenSequence();
}

// Words are numbered from 1; n = 0, or an n past the last word, gives an empty string.
std::string TKommandoZeile::ParamWord(std::size_t n) const {
  if (n == 0) return std::string();
  std::string_view s(param_s_);
  for (std::size_t k = 1; k < n; ++k) {
    std::size_t space = s.find(' ');
    if (space == std::string_view::npos) return std::string();
    s = s.substr(space + 1);
  }
  return std::string(s.substr(0, s.find(' ')));
}

// Matching is by case-insensitive prefix, so "-LogAll" also counts for "Log", and "-log=x" counts
// too. A word ending in "+" forces the switch on, and one ending in "-" turns a plain match off.
// For "-log -log-", the result is false. For "-log- -log+", it is true.
bool TKommandoZeile::HasSwitch(std::string_view name) const {
  std::string dash = "-" + UpperWord(name);
  bool plus = false, plain = false, minus = false;
  for (std::size_t i = 1; i <= params_; ++i) {
    std::string word = UpperWord(ParamWord(i));
    if (StartsWith(word, dash + "+")) plus = true;
    if (StartsWith(word, dash + "-")) minus = true;
    if (StartsWith(word, dash)) plain = true;
  }
  return plus || (plain && !minus);
}

// The first word whose text after its first character starts with NAME: or NAME= decides the
// result, and its value keeps its original case. For example, "-log=my.log" gives "my.log". An '='
// anywhere in the word takes priority over ':'.
std::string TKommandoZeile::SwitchValue(std::string_view name) const {
  if (!HasSwitch(name)) return std::string();
  std::string n = UpperWord(name);
  for (std::size_t i = 1; i <= params_; ++i) {
    std::string word = ParamWord(i);
    std::string rest = UpperWord(word).substr(word.empty() ? 0 : 1);
    if (!StartsWith(rest, n + ":") && !StartsWith(rest, n + "=")) continue;
    std::size_t p = word.find('=');
    if (p == std::string::npos) p = word.find(':');
    // p counts from 0 here; the value needs the sign at position 3 or later.
    if (p != std::string::npos && p + 1 > 2) return word.substr(p + 1);
    return std::string();
  }
  return std::string();
}

// Counts only words that do not start with '-', from 1. An empty word, as produced by two spaces
// in a row, ends the search with an empty result.
std::string TKommandoZeile::StringWord(std::size_t n) const {
  std::size_t seen = 0;
  std::string_view s(param_s_);
  while (!param_s_.empty()) {
    std::size_t space = s.find(' ');
    std::string_view word = s.substr(0, space);
    if (word.empty()) return std::string();
    if (word[0] != '-' && ++seen == n) return std::string(word);
    if (space == std::string_view::npos) break;
    s = s.substr(space + 1);
  }
  return std::string();
}

std::string TKommandoZeile::FirstPath() const {
  std::string result;
  // The loop runs from the last string word down to the first, so the last assignment, and
  // therefore the result, comes from the earliest word that qualifies. Words starting with '.' are
  // first made absolute. Words that still do not start with '/' are ignored. With strings_ at 0,
  // the loop does not run.
  for (std::size_t k = strings_; k >= 1; --k) {
    std::string w = StringWord(k);
    if (!w.empty() && w[0] == '.') w = AbsolutePath(w);
    if (!w.empty() && w[0] == '/') result = w;
  }
  return result;
}

// After this, HasSwitch finds nothing and ParamS is empty.
void TKommandoZeile::Release() {
  param_s_.clear();
  params_ = 0;
  strings_ = 0;
}

TKommandoZeile* Kommando() { return g_kommando; }
void SetKommando(TKommandoZeile* kommando) { g_kommando = kommando; }

}  // namespace varnox
