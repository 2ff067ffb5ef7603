// Parameter parsing: words, quotes, switches, values and the environment variable.
#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace varnox {
namespace {

// Builds the object from argv words; the program is "varnox" unless named.
class Args {
 public:
  Args(std::initializer_list<std::string> words, std::string program = "/usr/local/bin/varnox")
      : storage_(words) {
    // The program goes in front as argv[0]; its base name, cut at the last "/" and the last ".",
    // names the environment variable that supplies the default words.
    storage_.insert(storage_.begin(), program);
    // argv_ points into the strings of storage_, so storage_ must not change after this.
    // CommandLine copies each word, so the object from Make outlives this Args.
    for (std::string& s : storage_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  // argc counts the program name but not the closing null pointer.
  CommandLine Make() { return CommandLine(static_cast<int>(storage_.size()), argv_.data()); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

class CommandLineTest : public ::testing::Test {
 protected:
  // The default program's base name is "varnox", so a value left in that variable would add words
  // to every test; TearDown removes what a test set.
  void SetUp() override { unsetenv("varnox"); }
  void TearDown() override { unsetenv("varnox"); }
};

TEST_F(CommandLineTest, NothingGivenIsEmpty) {
  CommandLine k = Args({}).Make();
  EXPECT_EQ(k.JoinedWords(), "");
  EXPECT_EQ(k.word_count(), 0u);
  EXPECT_EQ(k.plain_word_count(), 0u);
  EXPECT_FALSE(k.HasSwitch("All"));
  EXPECT_EQ(k.FirstPath(), "");
  EXPECT_FALSE(k.HasFirstPath());
  EXPECT_EQ(k.PlainWord(0), "");
}

// "/usr/local/bin/varnox", "varnox.bin" and "./varnox" all reduce to "varnox". The variable's
// trailing blanks and tab make no word, so two words remain.
TEST_F(CommandLineTest, DefaultsComeFromTheVariableNamedAfterTheProgram) {
  setenv("varnox", "-all  \t", 1);
  for (const char* program : {"/usr/local/bin/varnox", "varnox.bin", "./varnox"}) {
    CommandLine k = Args({"/tmp"}, program).Make();
    EXPECT_EQ(k.JoinedWords(), "-all /tmp") << program;
    EXPECT_EQ(k.word_count(), 2u);
    EXPECT_EQ(k.plain_word_count(), 1u);
    EXPECT_TRUE(k.HasSwitch("All"));
    EXPECT_EQ(k.FirstPath(), "/tmp");
  }
  // The base name "Varnox" is looked up as written, so the variable "varnox" is not read.
  CommandLine other = Args({"/tmp"}, "/bin/Varnox").Make();  // names are case-sensitive
  EXPECT_EQ(other.JoinedWords(), "/tmp");
}

// One argument is one word: blanks, tabs and quotes inside it never make
// another word, a switch, or end the parsing.
TEST_F(CommandLineTest, EveryArgumentIsOneWordWhateverItHolds) {
  struct Case {
    std::initializer_list<std::string> args;
    std::vector<std::string> words;
  } cases[] = {
      {{"docs -del"}, {"docs -del"}},
      {{"/srv/sub dir", "-all"}, {"/srv/sub dir", "-all"}},
      {{"a\tb", "-log"}, {"a\tb", "-log"}},
      {{"\"quoted", "-del"}, {"\"quoted", "-del"}},
      {{"\"a b\"", "/c"}, {"\"a b\"", "/c"}},
      {{"-file=/srv/sub dir/*.com"}, {"-file=/srv/sub dir/*.com"}},
      {{"  -del  ", "", "   ", "\t"}, {"  -del  "}},
      {{" lead", "trail "}, {" lead", "trail "}},
  };
  // The all-blank arguments "", "   " and "\t" are dropped. "  -del  " begins with a blank, not
  // "-", so it counts as a plain word.
  for (const Case& c : cases) {
    CommandLine k = Args(c.args).Make();
    EXPECT_EQ(k.Words(), c.words) << k.JoinedWords();
  }
  CommandLine k = Args({"docs -del", "/x"}).Make();
  EXPECT_FALSE(k.HasSwitch("Del"));
  EXPECT_EQ(k.word_count(), 2u);
  EXPECT_EQ(k.plain_word_count(), 2u);
  EXPECT_EQ(k.JoinedWords(), "docs -del /x");
  CommandLine quote = Args({"/a\"b", "-del", "-log"}).Make();
  EXPECT_TRUE(quote.HasSwitch("Del"));
  EXPECT_TRUE(quote.HasSwitch("Log"));
  EXPECT_EQ(Args({"-exclude=sub dir"}).Make().SwitchValue("Exclude"), "sub dir");
}

// In "a\"\"b \"\"", the quotes close at once, which joins a and b into "ab". The trailing empty
// word is dropped. An unclosed quote groups everything up to the end.
TEST_F(CommandLineTest, VariableTextIsSplitAtBlanksAndQuotesGroupWords) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  -all \t -log  ", {"-all", "-log"}},
      {"-all \"/srv/sub dir\" -del", {"-all", "/srv/sub dir", "-del"}},
      {"-log=\"my log.txt\"", {"-log=my log.txt"}},
      {"\"unterminated -del", {"unterminated -del"}},
      {"a\"\"b \"\"", {"ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitVariableText(c.text), c.words) << c.text;
  setenv("varnox", "-all \"/srv/sub dir\"", 1);
  CommandLine k = Args({"-del"}).Make();
  EXPECT_EQ(k.Words(), (std::vector<std::string>{"-all", "/srv/sub dir", "-del"}));
  EXPECT_EQ(k.FirstPath(), "/srv/sub dir");
}

// HasSwitch matches by prefix, so "-logdel" turns on Log. A trailing "+" on any word wins;
// otherwise a trailing "-" on any word turns the switch off, whatever the order.
TEST_F(CommandLineTest, SwitchesOnOffAndPrefixes) {
  struct Case {
    std::initializer_list<std::string> words;
    const char* name;
    bool present;
  } cases[] = {
      {{"-log-"}, "Log", false},
      {{"-log-", "-log+"}, "Log", true},
      {{"-log", "-log-"}, "Log", false},
      {{"-Logall"}, "LOG", true},
      {{"-Logall"}, "logall", true},
      {{"-logdel"}, "Log", true},
      {{"-log=x.log"}, "Log", true},
      {{"-delete"}, "Del", true},
      {{"-de"}, "Del", false},
      {{"/tmp"}, "tmp", false},
  };
  for (const Case& c : cases) {
    CommandLine k = Args(c.words).Make();
    EXPECT_EQ(k.HasSwitch(c.name), c.present) << k.JoinedWords() << " ? " << c.name;
  }
}

// In "-log:c=x" the "=" is searched first, so the value is "x". "-Logall" gives nothing, because
// the letter after "LOG" is neither ":" nor "=". With two "-file=" words, the first one wins.
TEST_F(CommandLineTest, SwitchValues) {
  struct Case {
    std::initializer_list<std::string> words;
    const char* name;
    const char* value;
  } cases[] = {
      {{"-LOG=MyLog.txt"}, "log", "MyLog.txt"},
      {{"-log:c=x"}, "Log", "x"},
      {{"-log"}, "Log", ""},
      {{"-log="}, "Log", ""},
      {{"-Logall"}, "Log", ""},
      {{"-log-", "-log=x"}, "Log", ""},  // switched off: no value
      {{"-file=*.exe", "-file=b"}, "File", "*.exe"},
      {{"-list:/a/b.txt"}, "List", "/a/b.txt"},
  };
  for (const Case& c : cases) {
    CommandLine k = Args(c.words).Make();
    EXPECT_EQ(k.SwitchValue(c.name), c.value) << k.JoinedWords();
  }
}

// "." and ".." are made absolute through AbsolutePath before the "/" test; "foo" stays relative
// and is skipped.
TEST_F(CommandLineTest, FirstPathIsTheFirstAbsolutePlainWord) {
  EXPECT_EQ(Args({"/a", "/b"}).Make().FirstPath(), "/a");
  EXPECT_EQ(Args({"foo", "/x"}).Make().FirstPath(), "/x");
  EXPECT_EQ(Args({"foo"}).Make().FirstPath(), "");
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(Args({"."}).Make().FirstPath(), cwd);
  EXPECT_EQ(Args({".."}).Make().FirstPath(), std::filesystem::current_path().parent_path().string());
  // PlainWord counts only words that do not begin with "-", so "/y" is 0 and "z" is 1.
  CommandLine k = Args({"-all", "/y", "-del", "z"}).Make();
  EXPECT_EQ(k.PlainWord(0), "/y");
  EXPECT_EQ(k.PlainWord(1), "z");
  EXPECT_EQ(k.PlainWord(2), "");
  EXPECT_TRUE(k.HasFirstPath());
}

// The joined length is 4 for "-all", plus 1 for the blank, plus the path. FirstPath returns the
// word as given, not its upper-case copy.
TEST_F(CommandLineTest, LongAndOddTextsKeepTheirFullLength) {
  std::string path = "/" + std::string(400, 'd') + "/\xE4\xFC file";
  CommandLine k = Args({"-all", path}).Make();
  EXPECT_EQ(k.JoinedWords().size(), 4 + 1 + path.size());
  EXPECT_EQ(k.FirstPath(), path);
  std::string value(300, 'v');
  EXPECT_EQ(Args({"-log=" + value}).Make().SwitchValue("log"), value);
}

// Release clears words_, upper_ and plain_ together, so no switch can match afterwards.
TEST_F(CommandLineTest, ReleaseEmptiesTheObject) {
  CommandLine k = Args({"-all", "/tmp"}).Make();
  k.Release();
  EXPECT_EQ(k.JoinedWords(), "");
  EXPECT_EQ(k.word_count(), 0u);
  EXPECT_FALSE(k.HasSwitch("all"));
}

}  // namespace
}  // namespace varnox
