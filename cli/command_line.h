// The program's parameters as words: the default parameters from the
// environment variable named after the program file, then the arguments.
#ifndef VARNOX_CLI_COMMAND_LINE_H_
#define VARNOX_CLI_COMMAND_LINE_H_

#include <cstddef>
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
class CommandLine {
 public:
  // Reads the environment and the arguments.
  CommandLine(int argc, char** argv);
  // Runs the hidden sequence when a hidden switch is given, and says whether
  // it ran (the run then ends with exit 1); called once the console is set up.
  bool RunHiddenSwitches(ReportLines& lines) const;

  bool HasSwitch(std::string_view name) const;
  std::string SwitchValue(std::string_view name) const;
  const std::vector<std::string>& Words() const { return words_; }
  std::size_t word_count() const { return words_.size(); }
  // The words that are no switch (they do not begin with "-"), counted from
  // 0; empty past the last.
  std::size_t plain_word_count() const { return plain_.size(); }
  std::string PlainWord(std::size_t index) const;
  // The first plain word that is an absolute path ("." and ".." made
  // absolute first); empty when none is.
  std::string FirstPath() const;
  bool HasFirstPath() const { return !FirstPath().empty(); }
  // Forgets every word, as at the end of the run.
  void Release();

  // The words joined by one blank, as the header shows them; never cut.
  std::string JoinedWords() const;

 private:
  std::vector<std::string> words_;
  std::vector<std::string> upper_;  // each word in upper case, for the switch tests
  std::vector<std::size_t> plain_;  // indexes of the words that do not begin with "-"
};

// Splits the environment variable's text at blanks (spaces and tabs);
// double quotes group blanks into a word and are not part of it.
std::vector<std::string> SplitVariableText(std::string_view text);

}  // namespace varnox

#endif  // VARNOX_CLI_COMMAND_LINE_H_
