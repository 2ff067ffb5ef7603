// The script and IRC readers on files with holes and on files that grow while they are read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bytes/byte_file.h"
#include "testing/scan_test_support.h"
#include "script/irc_reader.h"
#include "script/irc_scanner.h"
#include "script/line_reader_test_support.h"
#include "script/scan_compare_test_support.h"
#include "script/script_byte_source.h"
#include "script/script_encoder.h"
#include "script/script_engine.h"

namespace varnox {
namespace {

using testing_support::ExpectSameIrcState;
using testing_support::ExpectSameScan;
using testing_support::ReferenceReadLine;

// --- Holes of any length, in memory ---------------------------------------

// Bytes in memory in which some runs of zero bytes are holes: SkipHole
// passes over a hole at any offset and of any length (as a file system of
// one-byte blocks would), while a span asked for inside one hands out the
// zero bytes it holds. Spans are at most max_block long and end where a
// hole begins.
class HoleSource : public ScriptByteSource {
 public:
  using Hole = std::pair<std::size_t, std::size_t>;  // [begin, end)

  HoleSource(const std::string& bytes, std::vector<Hole> holes, std::size_t max_block)
      : bytes_(bytes), holes_(std::move(holes)), max_block_(max_block) {}

  void Seek(std::uint64_t offset) override {
    next_ = offset < bytes_.size() ? static_cast<std::size_t>(offset) : bytes_.size();
    pos_ = end_ = nullptr;
  }
  std::uint64_t Size() override { return bytes_.size(); }
  // The bytes passed over as holes so far.
  std::uint64_t passed() const { return passed_; }

 protected:
  bool Refill() override {
    if (next_ >= bytes_.size()) return false;
    std::size_t limit = std::min(bytes_.size(), next_ + max_block_);
    for (const Hole& h : holes_)
      if (h.first > next_ && h.first < limit) limit = h.first;
    pos_ = reinterpret_cast<const unsigned char*>(bytes_.data()) + next_;
    end_ = pos_ + (limit - next_);
    next_ = limit;
    return true;
  }
  std::uint64_t PassHole() override {
    for (const Hole& h : holes_) {
      if (next_ >= h.first && next_ < h.second) {
        std::size_t n = h.second - next_;
        next_ = h.second;
        passed_ += n;
        return n;
      }
    }
    return 0;
  }

 private:
  const std::string& bytes_;
  std::vector<Hole> holes_;
  std::size_t max_block_;
  std::size_t next_ = 0;
  std::uint64_t passed_ = 0;
};

// Script text, Script Encoder text and binary bytes with zero runs among
// them, each run marked as a hole. Runs follow an "@" often, so that a hole
// completes an escape pair, and have lengths on both sides of 64, the
// period of the decoder.
struct HoledInput {
  std::string bytes;
  std::vector<HoleSource::Hole> holes;
};

HoledInput MakeHoledInput(std::mt19937& random, bool encoded) {
  static const char* const kWords[] = {
      "set", "x", "=", "CreateObject(\"Scripting.FileSystemObject\")", "<html>", "Execute",
      "Function", "Execute dec(\"", "function dec(", "ifasc(", "chr(asc(mid(", "elseif", "chr",
      "document.write", "szbinary", "'", "@", "@#", "@&", "@!", "@*", "@$", " ", "\r\n", "\n"};
  static const std::size_t kHoleLengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 255, 256, 4096, 70001};
  auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  HoledInput in;
  if (encoded) in.bytes = "#@~^AAAAAA==";
  for (std::size_t pieces = 20 + below(300); pieces != 0; --pieces) {
    switch (below(6)) {
      case 0: {
        if (below(2) == 0) in.bytes += '@';
        std::size_t n = below(3) == 0 ? 1 + below(300) : kHoleLengths[below(std::size(kHoleLengths))];
        in.holes.emplace_back(in.bytes.size(), in.bytes.size() + n);
        in.bytes.append(n, '\0');
        break;
      }
      case 1:
        in.bytes.append(200 + below(80), static_cast<char>('a' + below(26)));
        break;
      case 2:
        for (std::size_t k = 1 + below(12); k != 0; --k) in.bytes += static_cast<char>(random());
        break;
      default:
        in.bytes += kWords[below(std::size(kWords))];
        break;
    }
  }
  return in;
}

// A hole passed over gives every line, its byte count and the decoder's
// state that reading its zero bytes one by one gives, in plain and in
// encoded text, whatever the hole's length and place.
TEST(ScriptHoles, PassedHolesGiveTheLinesOfTheirZeroBytes) {
  std::mt19937 random(11);
  std::uint64_t passed = 0;
  for (int round = 0; round < 300; ++round) {
    const bool encoded = round % 2 == 0;
    HoledInput in = MakeHoledInput(random, encoded);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << in.bytes.size() << " bytes");
    MemoryByteSource reference(in.bytes.data(), in.bytes.size());
    HoleSource source(in.bytes, in.holes, 1 + random() % 300);
    ScriptDecoder reference_decoder, decoder;
    for (int line_number = 0;; ++line_number) {
      SCOPED_TRACE(::testing::Message() << "line " << line_number);
      bool at_end = reference.AtEnd();
      ASSERT_EQ(source.AtEnd(), at_end);
      if (at_end) break;
      Str255 expected, line;
      std::uint32_t expected_bytes = 0, line_bytes = 0;
      ReferenceReadLine(reference, encoded ? &reference_decoder : nullptr, expected, expected_bytes);
      ReadScriptLineText(source, encoded ? &decoder : nullptr, line, line_bytes);
      ASSERT_EQ(line.view(), expected.view());
      ASSERT_EQ(line_bytes, expected_bytes);
      ASSERT_EQ(decoder.position(), reference_decoder.position());
    }
    passed += source.passed();
  }
  EXPECT_GT(passed, 0u);  // the holes were passed over, not read
}

TEST(ScriptHoles, WholeScansWithPassedHolesAreTheScansOfTheirZeroBytes) {
  std::mt19937 random(12);
  for (int round = 0; round < 300; ++round) {
    HoledInput in = MakeHoledInput(random, round % 3 == 0);
    if (round % 3 == 1) in.bytes.insert(0, "<html>\n");  // scanned to the end
    SCOPED_TRACE(::testing::Message() << "round " << round);
    MemoryByteSource reference(in.bytes.data(), in.bytes.size());
    ScriptScan expected = ScanScriptSourceWith(reference, ReferenceReadLine);
    for (auto& hole : in.holes) {
      if (round % 3 == 1) {
        hole.first += 7;
        hole.second += 7;
      }
    }
    HoleSource source(in.bytes, in.holes, 1 + random() % 300);
    ExpectSameScan(ScanScriptSource(source), expected);
    if (HasFailure()) return;
  }
}

// --- Sparse files ------------------------------------------------------------

// Data pieces at their offsets of a file of the given size, the rest holes.
struct Piece {
  std::uint64_t offset;
  std::string bytes;
};

// Writes the file; false when the file system keeps no hole where one is
// asked for at hole_at (checked on the descriptor, as the readers see it).
bool WriteSparse(const std::string& path, const std::vector<Piece>& pieces, std::uint64_t size,
                 std::uint64_t hole_at) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const Piece& p : pieces)
    ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) ==
                   static_cast<ssize_t>(p.bytes.size());
  ::close(fd);
  if (!ok) return false;
  ByteFile file;
  return OpenForRead(&file, path) && file.HoleAt(hole_at) != 0;
}

constexpr std::uint64_t kMiB = 1u << 20;

// HoleAt gives each place's answer whatever was asked before: readers
// that follow one another on one open file ask from the start again.
TEST(SparseFile, HoleAtAnswersAlikeInAnyOrder) {
  testing::TempDir dir;
  const std::string path = dir / "holes";
  const std::uint64_t size = 6 * kMiB + 10;
  if (!WriteSparse(path, {{0, "start"}, {2 * kMiB, std::string(8192, 'd')}, {5 * kMiB, "x"}}, size,
                   kMiB))
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no holes";
  // The hole up to 2 MiB, the data after it, the hole up to 5 MiB, the
  // block at 5 MiB, the hole to the end; nothing in the cached start.
  auto expected = [&](std::uint64_t at) -> std::uint64_t {
    if (at < ByteFile::kCacheSize || at >= size) return 0;
    if (at < 2 * kMiB) return 2 * kMiB - at;
    if (at < 2 * kMiB + 8192) return 0;
    if (at < 5 * kMiB) return 5 * kMiB - at;
    if (at < 5 * kMiB + 4096) return 0;
    return size - at;
  };
  const std::uint64_t asked[] = {100, kMiB, 3 * kMiB, ByteFile::kCacheSize, 2 * kMiB,
                                 2 * kMiB + 9000, 100000, 5 * kMiB + 10, 6 * kMiB, kMiB + 1,
                                 2 * kMiB + 8191, size - 1, size, ByteFile::kCacheSize - 1,
                                 4 * kMiB};
  ByteFile file;
  ASSERT_TRUE(OpenForRead(&file, path));
  for (std::uint64_t at : asked) EXPECT_EQ(file.HoleAt(at), expected(at)) << "at " << at;
}

struct SparseCase {
  const char* what;
  std::vector<Piece> pieces;
  std::uint64_t size;
  std::uint64_t hole_at;  // where a hole lies past the cached start
};

// The scanners' results on sparse files equal those of a reading that
// takes every zero byte of the holes (a descriptor read for the IRC
// reader, the byte-by-byte reference reader for the script reader). Both
// read one open file, one after the other, as the pipeline has them.
TEST(SparseFile, VerdictsAreThoseOfReadingTheZeroBytes) {
  const std::string dropper_start = "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mir";
  const std::string script_start =
      "<html>\r\nSet fso = CreateObject(\"Scripting.FileSystemObject\")\r\nsh.RegWri";
  std::string encoded_start = "#@~^AAAAAA==";
  while (encoded_start.size() < 4095) encoded_start += "@&Xz^.bW+ Ki@#";
  encoded_start.resize(4095);
  encoded_start += '@';  // a hole completes the escape pair
  const SparseCase cases[] = {
      {"a hole inside a line",
       {{0, dropper_start}, {3 * kMiB + 5, "c\\x.exe\r\nn1=/dcc send $nick c:\\sexyphage\r\n"}},
       5 * kMiB, kMiB},
      {"a hole between lines and one to the end",
       {{0, dropper_start + "c\\x.exe\r\n"}, {2 * kMiB, "\r\nn2=//msg # hi $ip on $server\r\n"}},
       9 * kMiB + 3, kMiB},
      {"batch lines spread over holes",
       {{0, "@echo off\r\nctty nul\r\n"},
        {kMiB + 100, "for %%f in (*.bat) do copy %0 %%f\r\n"},
        {2 * kMiB + 4000, "deltree /y c:\\windows\r\nformat c: /q\r\n"},
        {4 * kMiB - 3, "find \"virus\" %0\r\n"}},
       6 * kMiB, 3 * kMiB},
      {"a script with a hole inside a keyword line",
       {{0, script_start}, {5 * kMiB + 1, "te \"HKCU\\x\", 1\r\nfso.CopyFile a, b\r\n"}},
       7 * kMiB, kMiB},
      {"encoded text with a hole after an escape byte",
       {{0, encoded_start}, {kMiB + 77, "@&Xz^.bW+ Ki@#@&FunctionX@&"}}, 3 * kMiB + 1, 512 * 1024},
  };
  testing::TempDir dir;
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "sparse.bat";
    if (!WriteSparse(path, c.pieces, c.size, c.hole_at))
      GTEST_SKIP() << "the file system of " << dir.path() << " keeps no holes";

    ByteFile file;
    ASSERT_TRUE(OpenForRead(&file, path));
    IrcInput passing(file);
    IrcScanState got = ScanIrcInput(passing);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    IrcInput reading(fd);
    IrcScanState expected = ScanIrcInput(reading);
    ::close(fd);
    ExpectSameIrcState(got, expected);

    // The script reader follows on the same open file, as in the pipeline.
    FileByteSource script_source(file);
    ScriptScan script = ScanScriptSource(script_source);
    FileByteSource reference_source(file);
    ExpectSameScan(script, ScanScriptSourceWith(reference_source, ReferenceReadLine));
  }
}

// A file of a terabyte that holds a few kilobytes: the program reads its
// data, counts its holes and names it, the batch file with every byte in
// its count (32 bits wide), the script with the score of the lines after
// the hole. The generous time limit only stops a run that would take
// hours; nothing here is timed.
TEST(SparseFile, TerabyteFilesEndWithTheirVerdicts) {
  testing::TempDir dir;
  constexpr std::uint64_t kTail = (1ull << 40) + 12345;
  const std::string head = "[script]\r\nn0=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n";
  const std::string tail = "\r\nn1=/dcc send $nick c:\\sexyphage\r\n";
  const std::uint64_t bat_size = kTail + tail.size();
  if (!WriteSparse(dir / "big.bat", {{0, head}, {kTail, tail}}, bat_size, kMiB))
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no terabyte holes";

  // The script: every line before and after the hole scores; the hole
  // lies in a line of its own, which is blank and counts no bytes, so the
  // verdict is that of the same lines without it.
  std::string lines = "<html>\n";
  for (int i = 0; i < 7; ++i) lines += "function(a){}\n";
  const std::string late = "sh.RegWrite k, 1\nsh.RegWrite k, 2\nsh.RegWrite k, 3\n";
  ASSERT_TRUE(WriteSparse(dir / "big.vbs", {{0, lines + "\n"}, {kTail, "\n" + late}},
                          kTail + 1 + late.size(), kMiB));
  dir.Write("dense.vbs", lines + "\n\n" + late);

  testing::RunOptions o = testing::ScanRunOptions(dir);
  o.timeout_seconds = 120;
  testing::RunResult r = testing::Run(
      {"./big.bat", "./big.vbs", "./dense.vbs", "-heur", "-logall",
       "-log=" + (dir / "scan.log")},
      o);
  ASSERT_NE(r.exit_code, 124) << "the scan did not end";
  EXPECT_EQ(r.exit_code, 5) << r.out;
  const std::string log = testing::ReadFile(dir / "scan.log");
  const std::string bat_name =
      "Mirc.Phage." + std::to_string(static_cast<std::uint32_t>(bat_size));
  EXPECT_NE(log.find("big.bat\t" + bat_name + "\n"), std::string::npos) << log;
  std::size_t dense = log.find("dense.vbs\t");
  ASSERT_NE(dense, std::string::npos) << log;
  std::string dense_verdict = log.substr(dense + 10, log.find('\n', dense) - dense - 10);
  EXPECT_NE(dense_verdict.find("VBS.Unknown.R"), std::string::npos) << log;
  EXPECT_NE(log.find("big.vbs\t" + dense_verdict + "\n"), std::string::npos) << log;
}

// --- Files that grow while they are read ---------------------------------------

// Appends copies of line to path from another thread until stopped or
// until limit bytes are written, so that a reader that follows the growth
// still ends.
class Appender {
 public:
  Appender(const std::string& path, std::string line, std::uint64_t limit)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)), line_(std::move(line)) {
    // More than the cached start before the reading begins: a reader that
    // follows the growth meets it whatever the timing.
    for (std::size_t written = 0; written < 70000; written += line_.size()) Append(1);
    thread_ = std::thread([this, limit] {
      for (std::uint64_t written = 0; !stop_ && written < limit; written += line_.size() * 64)
        Append(64);
    });
  }
  ~Appender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  void Append(int copies) {
    for (int i = 0; i < copies; ++i)
      if (::write(fd_, line_.data(), line_.size()) < 0) return;
  }

  int fd_;
  std::string line_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(GrowingFile, ReadersStopAtTheSizeTheFileHadWhenOpened) {
  testing::TempDir dir;
  // Small enough for the cached start, and well beyond it.
  for (std::size_t lines : {3, 5000}) {
    SCOPED_TRACE(::testing::Message() << lines << " lines");
    std::string irc = "[script]\r\n";
    std::string script = "<html>\r\n";
    for (std::size_t i = 0; i < lines; ++i) {
      irc += "n" + std::to_string(i) + "=on 1:text:*:#:/dcc send $nick c:\\mirc\\x.exe\r\n";
      script += "Set fso = CreateObject(\"Scripting.FileSystemObject\") ' " + std::to_string(i) + "\r\n";
    }
    // What the writer adds would change both verdicts.
    const std::string irc_path = dir.Write("grows.bat", irc);
    const std::string script_path = dir.Write("grows.vbs", script);

    IrcInput irc_memory(reinterpret_cast<const std::uint8_t*>(irc.data()), irc.size());
    IrcScanState irc_expected = ScanIrcInput(irc_memory);
    ByteFile irc_file;
    ASSERT_TRUE(OpenForRead(&irc_file, irc_path));
    {
      Appender writer(irc_path, "n9=/dcc send $nick c:\\sexyphage\r\n", 256 * kMiB);
      IrcInput in(irc_file);
      ExpectSameIrcState(ScanIrcInput(in), irc_expected);
    }
    EXPECT_EQ(irc_expected.bytes, irc.size());

    MemoryByteSource script_memory(script.data(), script.size());
    ScriptScan script_expected = ScanScriptSource(script_memory);
    ByteFile script_file;
    ASSERT_TRUE(OpenForRead(&script_file, script_path));
    {
      Appender writer(script_path, "fso.CopyFile WScript.ScriptFullName, \"x.vbs\"\r\n", 256 * kMiB);
      FileByteSource source(script_file);
      ExpectSameScan(ScanScriptSource(source), script_expected);
    }
    EXPECT_EQ(script_expected.file_size, script.size());
    // Every byte but the LFs, each of which stands as a blank line after a CR.
    std::size_t lfs = static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n'));
    EXPECT_EQ(script_expected.byte_count, static_cast<std::int32_t>(script.size() - lfs));
  }
}

}  // namespace
}  // namespace varnox
