// Test helpers for the walk and the pipeline: captured standard output,
// a reporter that records its calls, files scanned and reported in the
// process through FileScanner, crafted files, and running the real program
// where the signature files can be found.
#ifndef VARNOX_TESTING_SCAN_TEST_SUPPORT_H_
#define VARNOX_TESTING_SCAN_TEST_SUPPORT_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/sample.h"
#include "scanner/file_scanner.h"
#include "scanner/options.h"
#include "report/console.h"
#include "report/console_report.h"
#include "report/fatal_report.h"
#include "report/log_file.h"
#include "report/report_lines.h"
#include "report/scan_report.h"
#include "report/shown_name.h"
#include "report/totals.h"
#include "testing/test_support.h"
#include "cli/walk.h"
#include "sigfiles/signature_set.h"
#include "text/text.h"

namespace varnox::testing {

// The build's own signature files, loaded once: the script scanners look
// every script up in them, as the program does after its start-up found
// them.
inline const SignatureSet& BuiltSignatures() {
  static const SignatureSet* set = [] {
    auto* s = new SignatureSet();
    s->Load(SignatureSet::Search{"", {VARNOX_BUILD_DIR}});
    return s;
  }();
  return *set;
}

// Tests of verdicts read them from the recording reporter; those of the
// console and log bytes turn the console report on with ShowAndLog.
// Everything written to standard output between construction and Take().
class CaptureStdout {
 public:
  CaptureStdout() : file_(std::tmpfile()) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~CaptureStdout() { Take(); }
  std::string Take() {
    if (saved_ < 0) return text_;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    std::fclose(file_);
    return text_;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
  std::string text_;
};

// Every call a report format receives, with its arguments, in order: for
// tests that need the verdicts and the report calls, not the console bytes.
class RecordingReporter : public Reporter {
 public:
  enum class Kind { kStarted, kVerdict, kSkipped, kWalkFailed, kFinished };
  struct Call {
    Kind kind = Kind::kStarted;
    std::string path;
    std::int64_t size = 0;
    ScanVerdict verdict;  // kVerdict
    Disposal disposal;    // kVerdict
    SkipReason skip = SkipReason::kExcluded;  // kSkipped
    WalkError error = WalkError::kPathTooLong;  // kWalkFailed
    int error_number = 0;                       // kWalkFailed
    Totals totals;  // kFinished
    RunEnd end;     // kFinished
  };
  static Call Make(Kind kind, const std::string& path = {}, std::int64_t size = 0) {
    Call call;
    call.kind = kind;
    call.path = path;
    call.size = size;
    return call;
  }

  void FileStarted(const std::string& path, std::int64_t size) override {
    calls.push_back(Make(Kind::kStarted, path, size));
  }
  void FileVerdict(const std::string& path, std::int64_t size, const ScanVerdict& verdict,
                   const Disposal& disposal) override {
    Call call = Make(Kind::kVerdict, path, size);
    call.verdict = verdict;
    call.disposal = disposal;
    calls.push_back(std::move(call));
  }
  void FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) override {
    Call call = Make(Kind::kSkipped, path, size);
    call.skip = reason;
    calls.push_back(std::move(call));
  }
  void WalkFailed(WalkError error, const std::string& path, int error_number) override {
    Call call = Make(Kind::kWalkFailed, path);
    call.error = error;
    call.error_number = error_number;
    calls.push_back(std::move(call));
  }
  void Finished(const Totals& totals, const RunEnd& end) override {
    Call call = Make(Kind::kFinished);
    call.totals = totals;
    call.end = end;
    calls.push_back(std::move(call));
  }

  // The verdict calls only, in order.
  std::vector<const Call*> Verdicts() const {
    std::vector<const Call*> v;
    for (const Call& c : calls)
      if (c.kind == Kind::kVerdict) v.push_back(&c);
    return v;
  }

  std::vector<Call> calls;
};

// Files examined and reported one after the other as the program's walk
// does it: one FileScanner over the given signatures, a ScanReport with the
// totals kept here and the recording reporter, and the console report (with
// the log, once opened) only for tests that look at its bytes. The options
// may be changed between files.
class ScanHarness {
 public:
  explicit ScanHarness(const SignatureSet& signatures) : scanner_(options, signatures) {}
  ScanHarness(const ScanHarness&) = delete;
  ScanHarness& operator=(const ScanHarness&) = delete;

  // The console report joins in: its lines go to standard output.
  void ShowOnConsole() { on_console_ = true; }
  // Opens the log and turns logging on; the console report writes it.
  void LogTo(const std::string& log_path) {
    log.Open(log_path);
    options.log = true;
    ShowOnConsole();
  }

  // size is what the listing reported; tree_root as the walk gives it.
  ScanVerdict Scan(const std::string& path, std::int64_t size, std::string_view tree_root = {}) {
    ConsoleReporter console_report(options, lines);
    ScanReport report(options, &totals);
    AddReporters(report, console_report);
    report.FileStarted(path, size);
    ScanVerdict verdict = scanner_.Scan(path, size);
    report.FileVerdict(path, size, verdict, tree_root);
    return verdict;
  }
  // A verdict reported without a scan (as the walk would for this file).
  void Report(const std::string& path, const Str255& text, const ExaminedFile& examined = {},
              std::string_view tree_root = {}) {
    ConsoleReporter console_report(options, lines);
    ScanReport report(options, &totals);
    AddReporters(report, console_report);
    ScanVerdict verdict;
    verdict.text = text;
    verdict.examined = examined;
    report.FileVerdict(path, 0, verdict, tree_root);
  }
  // A walk error, reported as the walk would.
  void Failed(WalkError error, const std::string& path, int error_number) {
    ConsoleReporter console_report(options, lines);
    ScanReport report(options, &totals);
    AddReporters(report, console_report);
    report.WalkFailed(error, path, error_number);
  }
  // What the last scan left in the scanner's entry sample.
  const Sample& sample() const { return scanner_.sample(); }

  Options options;
  Totals totals;
  RecordingReporter recorded;
  // What the console report writes through; never started, so a pipe.
  Console console;
  LogFile log;
  FatalReport fatal;
  ReportLines lines{console, log, fatal};

 private:
  void AddReporters(ScanReport& report, ConsoleReporter& console_report) {
    report.Add(&recorded);
    if (on_console_) report.Add(&console_report);
  }

  FileScanner scanner_;
  bool on_console_ = false;
};

// A walk whose files go through a harness; walk errors are reported at once.
class HarnessSink : public WalkSink {
 public:
  explicit HarnessSink(ScanHarness* harness) : harness_(*harness) {}
  bool File(const std::string& path, std::int64_t size, ListedAs, std::string_view tree_root,
            const std::shared_ptr<const OpenDirectory>&) override {
    harness_.Scan(path, size, tree_root);
    return true;
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    harness_.Failed(error, path, error_number);
  }
  void Skipped(const std::string&, std::int64_t, SkipReason) override {}

 private:
  ScanHarness& harness_;
};

// A 40-byte file whose JMP near points 64 KiB on: every scan of it ends in
// the corrupted-header note, which makes it a finding without any engine.
inline std::string CorruptComBytes(std::size_t size = 40) {
  std::string b(size, '\0');
  b[0] = '\xE9';
  b[1] = '\xFD';
  b[2] = '\xFF';
  return b;
}

// A file with INT 26h (absolute disk write) at offset 2: the trojan engine
// names it whatever the signature files hold. Unlike a note, it is erased
// under -del.
inline std::string Int26ComBytes(std::size_t size = 40) {
  std::string b(size, '\x90');
  b[0] = '\xEB';
  b[1] = '\x00';
  b[2] = '\xCD';
  b[3] = '\x26';
  return b;
}
inline constexpr const char* kInt26Verdict = "One_Half.Int26 Trojan";

inline std::string NoteFor(long long size) {
  return "Note: Corrupted MS-DOS Header! Size=" + FormatNum(size).str() + ", EP=65.536";
}

// The program finds its signature files in its build directory once they
// are built; until then empty stand-ins in the run's directory do.
inline RunOptions ScanRunOptions(const TempDir& dir) {
  RunOptions o;
  o.cwd = dir.path();
  o.unset = {"varnox", "NO_COLOR"};
  for (const char* ext : {"wsm", "irc", "trj"}) {
    std::string built = std::string(VARNOX_BUILD_DIR) + "/virscan." + ext;
    if (!std::filesystem::exists(built)) dir.Write(std::string("virscan.") + ext, "");
  }
  return o;
}

// The value of a statistics line ("| Files checked ... " + number).
inline std::string StatLine(const std::string& out, const std::string& label) {
  std::size_t at = out.find("| " + label);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

inline std::string FilesCheckedLine(long long files, const std::string& mb) {
  std::string n = std::to_string(files);
  std::string grouped;
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (i != 0 && (n.size() - i) % 3 == 0) grouped += '.';
    grouped += n[i];
  }
  if (files < 100) grouped = std::string(files < 10 ? 2 : 1, ' ') + grouped;
  return "| Files checked ............................ " +
         std::string(10 - grouped.size(), ' ') + grouped + "  " + mb + " MB";
}

}  // namespace varnox::testing

#endif  // VARNOX_TESTING_SCAN_TEST_SUPPORT_H_
