// The single-file path on the process-wide run, built from the scanner and
// the console reporter.
#include "driver/scan_file.h"

#include <cstring>

#include "driver/console.h"
#include "driver/report.h"
#include "driver/reporter.h"
#include "driver/run_state.h"
#include "driver/walk.h"
#include "script/signature_set.h"

namespace varnox {

Options OptionsOfRun() {
  const RunState& run = Run();
  Options o;
  o.log = run.LogEnabled;
  o.log_all = run.LogAllFiles;
  o.heuristics = run.HeuristicsEnabled;
  o.scan_all = run.ScanAllFiles;
  o.erase = run.DeleteInfected;
  return o;
}

void ReportVerdict(const std::string& scan_path, const Str255& verdict,
                   const ExaminedFile& examined, std::string_view tree_root) {
  Options options = OptionsOfRun();
  ConsoleReporter console(options);
  ScanReport report(options, &Run());
  report.Add(&console);
  ScanVerdict v;
  v.text = verdict;
  v.examined = examined;
  report.FileVerdict(scan_path, 0, v, tree_root);
}

Str255 ScanFile(const std::string& scan_path, std::int64_t size, std::string_view tree_root) {
  // A key press stops the scan: this file is neither shown nor counted.
  if (console::KeyPressed()) return Str255();
  Options options = OptionsOfRun();
  SignatureSet signatures;
  signatures.Load(Run().ProgramPath);
  ConsoleReporter console(options);
  ScanReport report(options, &Run());
  report.Add(&console);
  report.FileStarted(scan_path, size);
  FileScanner scanner(options, signatures);
  ScanVerdict verdict = scanner.Scan(scan_path, size);
  // Tests read what the entry read left in the bench sample.
  std::memcpy(EntrySample, scanner.sample().bytes, kSampleSize);
  SampleLength = scanner.sample().length;
  IsProgram = scanner.sample().is_program;
  report.FileVerdict(scan_path, size, verdict, tree_root);
  if (verdict.fatal != SigFatal::kNone) {
    console::WaitForEnter();
    RunReleaseHook();
    ExitWith(9);
  }
  return verdict.text;
}

}  // namespace varnox

namespace varnox {
namespace {

// Hands every file to ScanFile until a key is pressed; walk errors are shown
// at once.
class RunSink : public WalkSink {
 public:
  bool File(const std::string& path, std::int64_t size, ListedAs, std::string_view tree_root,
            const std::shared_ptr<const OpenDirectory>&) override {
    if (console::KeyPressed()) return false;
    ScanFile(path, size, tree_root);
    return true;
  }
  void Error(WalkError error, const std::string& path, int error_number = 0) override {
    Options options = OptionsOfRun();
    ConsoleReporter(options).WalkFailed(error, path, error_number);
  }
  void Skipped(const std::string&, std::int64_t, SkipReason) override {}
};

}  // namespace

void ScanTree(const std::string& path) {
  RunSink sink;
  Options none;
  WalkFilter filter(none);
  ScanTree(path, false, filter, sink);
}

}  // namespace varnox
