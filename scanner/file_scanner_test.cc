// One file through the pipeline as the walk hands it on: engine order, the
// size gates, the prefix rule, reporting, erasing and the fatal report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "dos/sample.h"
#include "scanner/file_scanner.h"
#include "testing/scan_test_support.h"
#include "sigfiles/signature_set.h"

namespace varnox {
namespace {

using testing::BuiltSignatures;
using testing::CaptureStdout;
using testing::CorruptComBytes;
using testing::Int26ComBytes;
using testing::kInt26Verdict;
using testing::NoteFor;
using testing::ReadFile;
using testing::ScanHarness;
using testing::TempDir;

class ScanFileTest : public ::testing::Test {
 protected:
  void ShowAndLog() { run_.LogTo(dir_ / "scan.log"); }
  // The scan with its console output caught (and kept in out_).
  Str255 Scan(const std::string& path, std::int64_t size) {
    CaptureStdout capture;
    Str255 verdict = run_.Scan(path, size).text;
    out_ = capture.Take();
    return verdict;
  }
  std::string Log() {
    run_.log.Close();
    std::string log = ReadFile(dir_ / "scan.log");
    run_.log.Open(dir_ / "scan.log");
    return log;
  }
  TempDir dir_;
  ScanHarness run_{BuiltSignatures()};
  std::string out_;
};

TEST_F(ScanFileTest, FindingIsShownLoggedAndCounted) {
  ShowAndLog();
  std::string path = dir_.Write("a.com", CorruptComBytes());
  CaptureStdout out;
  Str255 verdict = run_.Scan(path, 40).text;
  EXPECT_EQ(verdict.view(), NoteFor(40));
  EXPECT_EQ(verdict.view(), "Note: Corrupted MS-DOS Header! Size= 40, EP=65.536");
  // Off a terminal the bytes are exactly the texts, and no progress: the
  // finding line starts its line.
  std::string shown = ShortenPath(path, 45).str();
  shown.resize(48, ' ');
  EXPECT_EQ(out.Take(), shown + NoteFor(40) + "\n");
  EXPECT_EQ(Log(), "\n" + path + "\t" + NoteFor(40) + "\n");
  EXPECT_EQ(run_.totals.files_checked, 1);
  EXPECT_EQ(run_.totals.files_found, 1);
  EXPECT_EQ(run_.totals.bytes_scanned, 41.0);
}

TEST_F(ScanFileTest, ShortFilesAreCountedButNeverOpened) {
  ShowAndLog();
  // The listed size decides: a 31-byte listing is never examined, even when
  // the file on disk has grown since.
  std::string path = dir_.Write("grown.com", CorruptComBytes(40));
  CaptureStdout out;
  EXPECT_TRUE(run_.Scan(path, 31).text.empty());
  EXPECT_EQ(out.Take(), "");  // progress is for terminals only
  EXPECT_EQ(run_.totals.files_checked, 1);
  EXPECT_EQ(run_.totals.files_found, 0);
  EXPECT_EQ(run_.totals.bytes_scanned, 32.0);
}

TEST_F(ScanFileTest, MissingAndUnreadableThingsYieldNothing) {
  std::string fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string sub = dir_.Mkdir("sub");
  CaptureStdout out;
  // A pipe with no writer would block a plain open; it is never opened. The
  // child dies by the alarm if it waits.
  EXPECT_EXIT(
      {
        ::alarm(5);
        bool empty = run_.Scan(fifo, 100).text.empty();
        std::exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(run_.Scan(dir_ / "vanished.exe", 5000).text.empty());
  EXPECT_TRUE(run_.Scan(sub, 4096).text.empty());
  EXPECT_TRUE(run_.Scan(std::string("a\0b", 3), 100).text.empty());
  EXPECT_EQ(out.Take(), "");  // nothing reached the console: no report format wrote
  // Each file was started and given its verdict, in order, none a finding
  // and none disposed of.
  using Kind = testing::RecordingReporter::Kind;
  const std::string paths[] = {dir_ / "vanished.exe", sub, std::string("a\0b", 3)};
  const std::int64_t sizes[] = {5000, 4096, 100};
  const auto& calls = run_.recorded.calls;
  ASSERT_EQ(calls.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[2 * i].kind, Kind::kStarted);
    EXPECT_EQ(calls[2 * i + 1].kind, Kind::kVerdict);
    for (std::size_t k : {2 * i, 2 * i + 1}) {
      EXPECT_EQ(calls[k].path, paths[i]);
      EXPECT_EQ(calls[k].size, sizes[i]);
    }
    EXPECT_FALSE(calls[2 * i + 1].verdict.IsFinding());
    EXPECT_EQ(calls[2 * i + 1].disposal.kind, DisposalKind::kNone);
  }
  EXPECT_EQ(run_.totals.files_checked, 3);
  EXPECT_EQ(run_.totals.files_found, 0);
  EXPECT_EQ(run_.totals.bytes_scanned, 1.0 + 5000 + 4096 + 100);
}

TEST_F(ScanFileTest, InformationalVerdictIsNoFinding) {
  ShowAndLog();
  run_.options.log_all = true;
  CaptureStdout out;
  run_.Report("/x/packed.exe", Str255("[PKLite20]"));
  run_.Report("/x/clean.exe", Str255());
  EXPECT_EQ(out.Take(), "");
  EXPECT_EQ(run_.totals.files_found, 0);
  EXPECT_EQ(Log(), "\n/x/packed.exe\t- OK? -\n/x/clean.exe\t- OK? -\n");
}

TEST_F(ScanFileTest, SuspectPrefixOnlyForFindingsOnNonProgramsUnderAll) {
  struct Case {
    const char* verdict;
    bool all, program;
    const char* result;
  } cases[] = {
      {"Cascade", true, false, "Suspect: Cascade"},
      {"Cascade", true, true, "Cascade"},
      {"Cascade", false, false, "Cascade"},
      {"[TBAV]", true, false, "[TBAV]"},
      {"", true, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithSuspectPrefix(Str255(c.verdict), c.all, c.program).view(), c.result);
  EXPECT_EQ(WithSuspectPrefix(Str255(std::string(250, 'v')), true, false).size(), 255u);
}

TEST_F(ScanFileTest, CorruptedHeaderOnAProgramGetsNoPrefixUnderAll) {
  run_.options.scan_all = true;
  std::string path = dir_.Write("notes.txt", CorruptComBytes(1000));
  EXPECT_EQ(Scan(path, 1000).view(), NoteFor(1000));
  EXPECT_EQ(NoteFor(1000), "Note: Corrupted MS-DOS Header! Size=1.000, EP=65.536");
}

// The script engines run only on files over 40 bytes, by extension, or under
// -all on a file that is no program; their verdict never gets "Suspect: ".
TEST_F(ScanFileTest, ScriptEnginesByExtensionSizeAndAll) {
  const std::string body =
      "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n";
  const std::string dropper = "Mirc.MircDropper." + std::to_string(body.size());
  // JMP short 0: entry 2, a program by its first bytes, whatever its name.
  const std::string program_body = std::string("\xEB\x00\r\n", 4) + body;
  struct Case {
    const char* name;
    const std::string* text;
    std::int64_t listed_size;
    bool all;
    std::string verdict;
  } cases[] = {
      {"a.ini", &body, 41, false, dropper},
      {"b.ini", &body, 40, false, ""},  // 40 bytes: never the script engines
      {"c.com", &body, 41, false, dropper},
      {"notes.txt", &body, 41, false, ""},
      {"notes2.txt", &body, 41, true, dropper},  // no prefix under -all
      {"prog.txt", &program_body, static_cast<std::int64_t>(program_body.size()), true, ""},
      {"prog.ini", &program_body, static_cast<std::int64_t>(program_body.size()), true, dropper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_.options.scan_all = c.all;
    std::string path = dir_.Write(c.name, *c.text);
    EXPECT_EQ(Scan(path, c.listed_size).view(), c.verdict);
  }
}

TEST_F(ScanFileTest, DeleteChecksTheExactName) {
  ShowAndLog();
  run_.options.erase = true;
  // A name with "*" that is erased counts as removed.
  std::string star = dir_.Write("a*b.com", Int26ComBytes());
  // A directory cannot be unlinked: its exact name still exists, although
  // a wildcard name would look absent to FileExists.
  std::string stuck = dir_.Mkdir("c?d");
  dir_.Write("c?d/keep", "x");
  CaptureStdout out;
  run_.Scan(star, 40);
  struct stat st;
  ASSERT_EQ(::stat(stuck.c_str(), &st), 0);
  run_.Report(stuck, Str255("Virus"), ExaminedFile{true, st.st_dev, st.st_ino});
  out.Take();
  EXPECT_FALSE(std::filesystem::exists(star));
  EXPECT_TRUE(std::filesystem::exists(stuck));
  EXPECT_EQ(run_.totals.files_found, 2);
  EXPECT_EQ(run_.totals.files_removed, 1);
  EXPECT_EQ(Log(), "\n" + star + "\t" + kInt26Verdict + "\n Removed: " + star + "\n" + stuck +
                       "\tVirus\n ERROR: Can not remove: " + stuck + "\n");
}

TEST_F(ScanFileTest, NoByteOfAnEarlierFileSurvives) {
  std::string big(6000, '\x90');
  big.replace(0, 32, std::string(32, '\0'));  // MZ with entry 0
  big[0] = 'M';
  big[1] = 'Z';
  std::string a = dir_.Write("big.exe", big);
  const Sample& sample = run_.sample();
  Scan(a, 6000);
  EXPECT_EQ(sample.length, 5001);
  EXPECT_EQ(sample.bytes[5000], 0x90);

  // A 100-byte text: entry 0, the sample holds its bytes and zeros after.
  std::string b = dir_.Write("short.txt", std::string(100, 'x'));
  Scan(b, 100);
  EXPECT_FALSE(sample.is_program);
  EXPECT_EQ(sample.length, 100);
  EXPECT_EQ(sample.bytes[99], 'x');
  for (int i = 100; i < kSampleSize; ++i) ASSERT_EQ(sample.bytes[i], 0) << i;

  // MOV AX,0050 / PUSH AX / RET: entry -176, nothing is read at it, the
  // detectors see the header and zeros.
  Scan(a, 6000);
  std::string neg(64, '\x41');
  const char start[] = {'\xB8', '\x50', '\x00', '\x50', '\xC3'};
  neg.replace(0, 5, start, 5);
  std::string c = dir_.Write("neg.com", neg);
  Scan(c, 64);
  EXPECT_TRUE(sample.is_program);
  EXPECT_EQ(sample.length, 0);
  EXPECT_EQ(std::memcmp(sample.bytes, neg.data(), 32), 0);
  for (int i = 32; i < kSampleSize; ++i) ASSERT_EQ(sample.bytes[i], 0) << i;
}

TEST_F(ScanFileTest, SparseFileOverFourGiBIsExamined) {
  // The entry lies 64 KiB on, inside this large file: the detectors run on
  // the zeros there instead of the corrupted-header note.
  std::string path = dir_ / "huge.com";
  {
    std::string head = CorruptComBytes(32);
    dir_.Write("huge.com", head);
  }
  const std::int64_t size = (std::int64_t{5} << 30) + 7;
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  EXPECT_TRUE(Scan(path, size).empty());
  EXPECT_EQ(run_.sample().length, 5001);
  EXPECT_EQ(run_.totals.bytes_scanned, 1.0 + static_cast<double>(size));
  // Listed as if it were far shorter, the entry lies past its end.
  EXPECT_EQ(Scan(path, 40).view(), NoteFor(40));
}

// A lookup that cannot go on: the verdict carries it (the file's name is
// neither shown nor counted as a finding) and the report is the fatal frame
// for the file of the lookup. Nothing ends the process here.
TEST(ScanFileFatal, LookupThatCannotGoOnGivesTheFatalFrame) {
  auto banner = [](const std::string& title) {
    std::string s = "----=[ " + title + " ]=-";
    return s + std::string(78 - s.size(), '-');
  };
  TempDir dir;
  // No rule names this script: its key goes to virscan.irc.
  std::string script = dir.Write("chat.ini",
                                 "[script]\r\nn0=on 1:text:*hello*:#:/msg $nick hello to you too\r\n"
                                 "n1=on 1:join:#:/notice $nick welcome to the channel\r\n");
  std::string old = dir.Write("old/virscan.irc", "h\nInternal DB Version 3.00 # \n");
  ::chmod(old.c_str(), 0644);
  struct Case {
    std::string directory;
    SigFatal fatal;
    std::string message, file;
  } cases[] = {
      {dir / "none", SigFatal::kNotFound,
       // The report's words as they always were (in two parts, as in the code).
       "GetSig" "VirusName: Signature file virscan.irc not found!", "virscan.irc"},
      {dir / "old", SigFatal::kWrongVersion, "Incorrect Signature file found, please update!", old},
  };
  for (const Case& c : cases) {
    SignatureSet set;
    set.Load(SignatureSet::Search{"", {c.directory}});
    ScanHarness run(set);
    run.ShowOnConsole();
    CaptureStdout out;
    ScanVerdict verdict = run.Scan(script, static_cast<std::int64_t>(ReadFile(script).size()));
    EXPECT_EQ(out.Take(), "\n" + banner("Fatal Error") + "\n" + c.message + "\nVBS/Signature File = " +
                              c.file + "\nVersion needed     = Internal DB Version 3.01 # Hit [ENTER] to abort!\n");
    EXPECT_EQ(verdict.fatal, c.fatal);
    EXPECT_STREQ(verdict.fatal_extension, "irc");
    EXPECT_TRUE(verdict.text.empty());
    EXPECT_EQ(run.totals.files_found, 0);
  }
}

// Random files, clean and found (programs, scripts, corrupted headers, random
// bytes, every size around the gates), scanned by their names and through
// a descriptor opened as the walk opens it: the same verdicts, engines and
// identities, the one descriptor read and closed.
TEST(ScanOpenedFile, SameVerdictAsTheScanByName) {
  TempDir dir;
  std::mt19937 rng(31);
  const char* extensions[] = {".com", ".exe", ".ini", ".bat", ".txt", ".doc", ".vbs", ""};
  const std::string script = "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n";
  int findings = 0;
  for (int i = 0; i < 400; ++i) {
    std::string bytes;
    switch (rng() % 5) {
      case 0:
        bytes = Int26ComBytes(40 + rng() % 3000);
        break;
      case 1:
        bytes = CorruptComBytes(32 + rng() % 100);
        break;
      case 2:
        bytes = script + std::string(rng() % 200, ' ');
        break;
      default: {
        const std::size_t sizes[] = {0, 31, 32, 33, 40, 41, 5033, 16384, 16385, 70000};
        bytes.resize(rng() % 2 == 0 ? sizes[rng() % 10] : rng() % 20000);
        for (char& b : bytes) b = static_cast<char>(rng());
      }
    }
    std::string path = dir.Write("f" + std::to_string(i) + extensions[rng() % 8], bytes);
    Options options;
    options.scan_all = rng() % 2 == 0;
    options.heuristics = rng() % 2 == 0;
    FileScanner by_name(options, BuiltSignatures()), by_descriptor(options, BuiltSignatures());
    const auto size = static_cast<std::int64_t>(bytes.size());
    ScanVerdict want = by_name.Scan(path, size, ListedAs::kRegular);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    ASSERT_TRUE(fd >= 0 && ::fstat(fd, &st) == 0);
    OpenedFile opened(fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size));
    ScanVerdict got = by_descriptor.Scan(path, size, ListedAs::kRegular, nullptr, &opened);
    SCOPED_TRACE(path);
    EXPECT_FALSE(opened.is_open());  // taken over and closed
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(got.text.str(), want.text.str());
    EXPECT_EQ(got.engine, want.engine);
    EXPECT_EQ(got.not_examined, want.not_examined);
    EXPECT_EQ(got.examined.known, want.examined.known);
    EXPECT_EQ(got.examined.inode, want.examined.inode);
    EXPECT_EQ(got.members.size(), want.members.size());
    if (want.IsFinding()) ++findings;
  }
  EXPECT_GT(findings, 50);
}

}  // namespace
}  // namespace varnox
