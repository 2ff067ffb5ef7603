// Test helpers for the walk and the pipeline: captured standard output,
// files scanned and reported in the process through FileScanner, crafted
// files, and running the real program where the signature files can be
// found.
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
#include <vector>

#include "dos/sample.h"
#include "scanner/file_scanner.h"
#include "scanner/options.h"
#include "report/report.h"
#include "report/reporter.h"
#include "testing/test_support.h"
#include "report/totals.h"
#include "cli/walk.h"
#include "sigfiles/signature_set.h"
#include "text/text.h"

namespace varnox::testing {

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

// Files examined and reported one after the other as the program's walk
// does it: one FileScanner over the given signatures, the console report
// (and the log, once opened), and the totals kept here. The options may be
// changed between files.
class ScanHarness {
 public:
  explicit ScanHarness(const SignatureSet& signatures) : scanner_(options, signatures) {}
  ScanHarness(const ScanHarness&) = delete;
  ScanHarness& operator=(const ScanHarness&) = delete;

  // Opens the log and turns logging on.
  void LogTo(const std::string& log_path) {
    OpenLog(log_path);
    options.log = true;
  }

  // size is what the listing reported; tree_root as the walk gives it.
  ScanVerdict Scan(const std::string& path, std::int64_t size, std::string_view tree_root = {}) {
    ConsoleReporter console(options);
    ScanReport report(options, &totals);
    report.Add(&console);
    report.FileStarted(path, size);
    ScanVerdict verdict = scanner_.Scan(path, size);
    report.FileVerdict(path, size, verdict, tree_root);
    return verdict;
  }
  // A verdict reported without a scan (as the walk would for this file).
  void Report(const std::string& path, const Str255& text, const ExaminedFile& examined = {},
              std::string_view tree_root = {}) {
    ConsoleReporter console(options);
    ScanReport report(options, &totals);
    report.Add(&console);
    ScanVerdict verdict;
    verdict.text = text;
    verdict.examined = examined;
    report.FileVerdict(path, 0, verdict, tree_root);
  }
  // What the last scan left in the scanner's entry sample.
  const Sample& sample() const { return scanner_.sample(); }

  Options options;
  Totals totals;

 private:
  FileScanner scanner_;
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
    ConsoleReporter(harness_.options).WalkFailed(error, path, error_number);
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
