// The parameter object: its words and its switches.
#include "cli/command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "sigfiles/locate.h"
#include "text/text.h"

namespace varnox {
namespace {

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
  std::string_view name = argv0 != nullptr ? argv0 : "";
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

void Pause(int milliseconds) { ::usleep(static_cast<useconds_t>(milliseconds) * 1000); }

void HiddenSequence(ReportLines& lines) {
  // The console has no tone generator: each tone is a silence of its length.
  Pause(3000);
  lines.Line(lines.Frame("Quenby ruleZ u dudeZ! But not bad 4 ya' :-)"));
  Pause(3000);
  lines.Line("Entering the secret area ...");
  lines.Line("Parameter module kommando, revision 1.4");
  Pause(5555);
}

}  // namespace

std::vector<std::string> SplitVariableText(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;  // "" is an empty word; it is dropped below
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word && !word.empty()) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    word += c;
    in_word = true;
  }
  if (in_word && !word.empty()) words.push_back(word);
  return words;
}

CommandLine::CommandLine(int argc, char** argv) {
  std::string variable = ProgramBaseName(argc > 0 ? argv[0] : nullptr);
  const char* env = variable.empty() ? nullptr : std::getenv(variable.c_str());
  if (env != nullptr) words_ = SplitVariableText(env);
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i] != nullptr ? argv[i] : "";
    // An argument of nothing but blanks names nothing; any other is kept
    // exactly, blanks, tabs and quotes included.
    if (w.find_first_not_of(" \t") == std::string_view::npos) continue;
    words_.emplace_back(w);
  }
  upper_.reserve(words_.size());
  for (std::size_t i = 0; i < words_.size(); ++i) {
    upper_.push_back(UpperWord(words_[i]));
    if (words_[i][0] != '-') plain_.push_back(i);
  }
}

bool CommandLine::RunHiddenSwitches(ReportLines& lines) const {
  if (!HasSwitch("HACKER") && !HasSwitch("CRACK")) return false;
  HiddenSequence(lines);
  return true;
}

std::string CommandLine::JoinedWords() const {
  std::string s;
  for (const std::string& w : words_) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

std::string CommandLine::PlainWord(std::size_t index) const {
  return index < plain_.size() ? words_[plain_[index]] : std::string();
}

bool CommandLine::HasSwitch(std::string_view name) const {
  const std::string dash = "-" + UpperWord(name);
  bool plus = false, plain = false, minus = false;
  for (const std::string& word : upper_) {
    if (!StartsWith(word, dash)) continue;
    plain = true;
    if (word.size() > dash.size() && word[dash.size()] == '+') plus = true;
    if (word.size() > dash.size() && word[dash.size()] == '-') minus = true;
  }
  return plus || (plain && !minus);
}

std::string CommandLine::SwitchValue(std::string_view name) const {
  if (!HasSwitch(name)) return std::string();
  const std::string n = UpperWord(name);
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string& word = words_[i];
    std::string_view rest = std::string_view(upper_[i]).substr(word.empty() ? 0 : 1);
    if (!StartsWith(rest, n) || rest.size() <= n.size() ||
        (rest[n.size()] != ':' && rest[n.size()] != '=')) continue;
    std::size_t p = word.find('=');
    if (p == std::string::npos) p = word.find(':');
    // p counts from 0 here; the value needs the sign at position 3 or later.
    if (p != std::string::npos && p + 1 > 2) return word.substr(p + 1);
    return std::string();
  }
  return std::string();
}

std::string CommandLine::FirstPath() const {
  for (std::size_t i : plain_) {
    std::string w = words_[i];
    if (w[0] == '.') w = AbsolutePath(w);
    if (!w.empty() && w[0] == '/') return w;
  }
  return std::string();
}

void CommandLine::Release() {
  words_.clear();
  upper_.clear();
  plain_.clear();
}

}  // namespace varnox
