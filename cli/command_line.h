// The program's parameters as words: the default parameters from the
// environment variable named after the program file, then the arguments.
#ifndef VARNOX_CLI_COMMAND_LINE_H_
#define VARNOX_CLI_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_lines.h"

namespace varnox {

// Every argument is one word, whatever it holds: a directory named
// "docs -del" is one target, never a switch. Only the environment
// variable's text is split, at blanks, with double quotes grouping words.
// Each question looks at every word once, so that parsing stays linear in
// the length of the parameters.
class TKommandoZeile {
 public:
  // Reads the environment and the arguments.
  TKommandoZeile(int argc, char** argv);
  // Runs the hidden sequence when a hidden switch is given, and says whether
  // it ran (the run then ends with exit 1); called once the console is set up.
  bool RunHiddenSwitches(ReportLines& lines) const;

  bool HasSwitch(std::string_view name) const;
  std::string SwitchValue(std::string_view name) const;
  // Word n (from 1) of all words, and of the words that are no switch; empty
  // past the last.
  std::string ParamWord(std::size_t n) const;
  std::string StringWord(std::size_t n) const;
  const std::vector<std::string>& Words() const { return words_; }
  std::string FirstPath() const;
  bool HasDrives() const { return !FirstPath().empty(); }
  void Release();

  // The words joined by one blank, as the header shows them; never cut.
  std::string ParamS() const;
  std::uint32_t Params() const { return static_cast<std::uint32_t>(words_.size()); }
  std::uint32_t Strings() const { return static_cast<std::uint32_t>(strings_.size()); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> upper_;   // each word in upper case, for the switch tests
  std::vector<std::size_t> strings_; // indexes of the words that do not begin with "-"
};

// Splits the environment variable's text at blanks (spaces and tabs);
// double quotes group blanks into a word and are not part of it.
std::vector<std::string> SplitVariableText(std::string_view text);

}  // namespace varnox

#endif  // VARNOX_CLI_COMMAND_LINE_H_
