// The list file's names cut at their limit, in the reader and in the program under a memory limit.
#include "cli/list_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::CorruptComBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using namespace std::string_literals;

constexpr std::size_t kMax = ListFileReader::kMaxName;

struct Name {
  std::string text;
  bool cut;
  bool operator==(const Name&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Name& n) {
  return out << (n.cut ? "cut " : "") << n.text.size() << " bytes \"" << n.text.substr(0, 20) << "\"";
}

std::vector<Name> ReadNames(const std::string& bytes, bool nul_separated) {
  TempDir dir;
  std::string path = dir.Write("list", bytes);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  ListFileReader reader(f, nul_separated);
  std::vector<Name> names;
  for (std::string line; reader.Next(&line);) {
    EXPECT_LE(line.size(), kMax);
    names.push_back({line, reader.cut()});
  }
  std::fclose(f);
  return names;
}

TEST(ListFileReader, NamesAreCutAtTheirLimitAndTheRestDropped) {
  const std::string a(kMax, 'a');
  struct Case {
    const char* what;
    bool nul;
    std::string bytes;
    std::vector<Name> names;
  };
  const Case cases[] = {
      {"lines", false, "x\r\ny\rz\nlast", {{"x", false}, {"y\rz", false}, {"last", false}}},
      {"an empty file is one empty line", false, "", {{"", false}}},
      {"a name of the limit", false, a + "\nb\n", {{a, false}, {"b", false}}},
      {"its CR belongs to the line end", false, a + "\r\nb", {{a, false}, {"b", false}}},
      {"one byte more", false, a + "b\nc\n", {{a, true}, {"c", false}}},
      {"one byte more before the CR", false, a + "b\r\nc", {{a, true}, {"c", false}}},
      {"a long line without an end", false, a + std::string(300000, 'q'), {{a, true}}},
      {"a long line, then more", false, std::string(300000, 'a') + "\nc\r\n",
       {{a, true}, {"c", false}}},
      {"names", true, "x\0y\r\n\0\0z"s, {{"x", false}, {"y\r\n", false}, {"", false}, {"z", false}}},
      {"an empty file holds no name", true, "", {}},
      {"a name of the limit", true, a + '\0' + "b", {{a, false}, {"b", false}}},
      {"one byte more, a CR too", true, a + "\r" + '\0' + "c", {{a, true}, {"c", false}}},
      {"a long name, then more", true, std::string(300000, 'a') + '\0' + "c" + '\0',
       {{a, true}, {"c", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << (c.nul ? " (NUL)" : " (LF)"));
    EXPECT_EQ(ReadNames(c.bytes, c.nul), c.names);
  }
}

// The program in a shell with a limit on its address space: well above
// what a scan in one thread needs, far below a whole name of 300 MB, and
// low enough that a list line held whole reaches it within a second.
constexpr const char* kMemoryLimitKiB = "100000";

using testing::kAddressSanitizer;

// The script runs the program as "$0", the args following.
RunResult RunLimited(const TempDir& dir, const std::string& script,
                     const std::vector<std::string>& args) {
  RunOptions o = testing::ScanRunOptions(dir);
  o.program = "/bin/sh";
  std::vector<std::string> argv = {"-c", std::string("ulimit -v ") + kMemoryLimitKiB + "; " + script,
                                   testing::ProgramUnderTest()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::Run(argv, o);
}

TEST(ListMemory, ANameOf300MegabytesIsAListErrorAndTheNextNameIsScanned) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  TempDir dir;
  const std::string victim = dir.Write("victim.com", CorruptComBytes());
  for (bool nul : {false, true}) {
    SCOPED_TRACE(nul ? "-null" : "lines");
    const std::string end = nul ? "\\0" : "\\n";
    RunResult r = RunLimited(
        dir,
        "{ head -c 300000000 /dev/zero | tr '\\0' a; printf '" + end + "%s" + end + "' \"$1\"; } | "
        "exec timeout 120 \"$0\" -list=- -stdout -threads=1 " + std::string(nul ? "-null" : ""),
        {victim});
    EXPECT_EQ(r.exit_code, 5) << r.out.substr(0, 2000);
    // The console line shows the start of the name, as far as it goes.
    const std::string error = "\n/List - Error: File problem with: aaaa";
    std::size_t at = r.out.find(error);
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
    std::size_t line_end = r.out.find('\n', at + 1);
    EXPECT_EQ(r.out.find_first_not_of('a', at + error.size()), line_end);
    EXPECT_EQ(r.out.find("/List", line_end), std::string::npos);  // one error line
    EXPECT_NE(r.out.find("\n" + victim + " "), std::string::npos) << r.out.substr(0, 2000);
  }
}

// An endless list keeps the memory flat: the run goes on until the time
// limit ends it, and neither aborts nor runs out of memory before.
TEST(ListMemory, AnEndlessListRunsInFlatMemoryUntilStopped) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
  TempDir dir;
  for (const char* null : {"", "-null"}) {
    SCOPED_TRACE(*null ? "-null" : "lines");
    RunResult r = RunLimited(
        dir, std::string("exec timeout 2 \"$0\" -list=/dev/zero -stdout -threads=1 ") + null, {});
    EXPECT_EQ(r.exit_code, 124) << r.out.substr(0, 2000);
  }
}

}  // namespace
}  // namespace varnox
