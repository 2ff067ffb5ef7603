// The shared test helpers' run of a program: its time-out and its input.
#include "testing/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace varnox {
namespace {

using testing::RunOptions;
using testing::RunResult;

// The state letter of a process in /proc, or 0 once it is gone.
char ProcessState(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// A program that never ends is killed with what it started, and the run
// says so; one that ends in time keeps its own exit code.
TEST(RunTimeOut, AHangingProgramAndWhatItStartedAreEnded) {
  RunOptions o;
  o.program = "/bin/sh";
  o.timeout_seconds = 1;
  RunResult hung = testing::Run({"-c", "sleep 100 & echo $!; wait"}, o);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.exit_code, 124);
  std::string child = hung.out.substr(0, hung.out.find('\n'));
  ASSERT_FALSE(child.empty());
  // The kill reaches the whole group at once, but a process takes a moment
  // to die after it: look again for a while before calling it alive.
  char state = ProcessState(child);
  for (int i = 0; i < 500 && state != 0 && state != 'Z'; ++i) {
    ::usleep(10000);
    state = ProcessState(child);
  }
  EXPECT_TRUE(state == 0 || state == 'Z') << "the sleep still runs: " << state;

  RunResult ended = testing::Run({"-c", "echo done; exit 3"}, o);
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.exit_code, 3);
  EXPECT_EQ(ended.out, "done\n");
}

// Input larger than a pipe holds reaches a program that writes as it reads:
// feeding it and reading its output go on together.
TEST(RunInput, MoreInputThanAPipeHoldsIsFedWhileTheOutputIsRead) {
  RunOptions o;
  o.program = "/bin/cat";
  o.timeout_seconds = 20;
  for (int i = 0; o.stdin_text.size() < (1u << 20); ++i) o.stdin_text += std::to_string(i) + "\n";
  RunResult r = testing::Run({}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, o.stdin_text);
}

}  // namespace
}  // namespace varnox
