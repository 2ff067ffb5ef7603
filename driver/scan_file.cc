#include "driver/scan_file.h"

#include <sys/stat.h>

#include "dos/detector_chain.h"
#include "dos/entry.h"
#include "dos/sample.h"
#include "driver/console.h"
#include "driver/report.h"
#include "driver/run_state.h"
#include "driver/text/text.h"
#include "script/irc_scanner.h"
#include "script/script_scanner.h"
#include "trojan/fingerprint.h"
#include "trojan/trojan.h"

namespace varnox {
namespace {

constexpr std::size_t kHeaderSize = 32;

// The name as progress; the next file's progress overwrites it.
void ShowProgress(const std::string& scan_path) {
  console::Write(ShortenPath(scan_path, 77).view());
  console::Write("  ");
  console::ClearToEol();
  console::Write('\r');
  console::FlushIfTerminal();
}

// Whether the name itself still exists, a dangling link included.
bool PathStillExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Str255 CorruptedHeaderNote(std::int64_t size, std::int32_t entry) {
  return Str255("Note: Corrupted MS-DOS Header! Size=") + FormatNum(size) + ", EP=" +
         FormatNum(entry);
}

// Steps 5 to 12 for an open file of at least 32 bytes.
Str255 Examine(const ByteFile& file, const std::string& scan_path, std::int64_t size) {
  const RunState& run = Run();
  // No byte of an earlier file may reach this file's verdict.
  ClearSample();
  SampleLength = 0;
  file.ReadAt(0, EntrySample, kHeaderSize);
  std::uint32_t fingerprint = HeaderFingerprint(EntrySample);
  // The entry depends on the header alone (and on one pointer word in the
  // file), so it is known before the trojan engines run; they need IsProgram
  // for the prefix rule.
  std::int32_t entry = GetEntryOffset(EntrySample, size, [&file](std::uint32_t at, std::uint16_t* word) {
    std::uint8_t b[2];
    if (file.ReadAt(at, b, 2) != 2) return false;
    *word = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  });

  Str255 verdict = TrojanLookup(scan_path, size, fingerprint);
  if (verdict.empty()) verdict = TrojanSigLookup(EntrySample);
  if (!verdict.empty()) return WithSuspectPrefix(verdict, run.ScanAllFiles, IsProgram);

  if (size > 40 && (IsScriptFile(scan_path) || IsProgramFile(scan_path) ||
                    (run.ScanAllFiles && !IsProgram))) {
    verdict = ScanIrcFile(scan_path);
    if (verdict.empty()) verdict = ScanScriptFile(scan_path, run.HeuristicsEnabled);
    if (!verdict.empty()) return verdict;
  }

  if (entry >= size && IsProgram) {
    verdict = CorruptedHeaderNote(size, entry);
  } else {
    // A negative entry cannot be positioned to: the header stays, nothing
    // else is read.
    if (entry >= 0) {
      ClearSample();
      SampleLength = static_cast<std::uint16_t>(file.ReadAt(entry, EntrySample, kSampleSize));
    }
    ChainInput in;
    in.sample_length = SampleLength;
    in.heuristics = run.HeuristicsEnabled;
    in.program_file = IsProgramFile(scan_path);
    verdict = RunDetectorChain(in);
  }
  return WithSuspectPrefix(verdict, run.ScanAllFiles, IsProgram);
}

}  // namespace

bool IsFinding(const Str255& verdict) { return !verdict.empty() && verdict.at(0) != '['; }

Str255 WithSuspectPrefix(const Str255& verdict, bool scan_all, bool is_program) {
  if (IsFinding(verdict) && scan_all && !is_program) return Str255("Suspect: ") + verdict;
  return verdict;
}

void ReportVerdict(const std::string& scan_path, const Str255& verdict) {
  RunState& run = Run();
  if (!IsFinding(verdict)) {
    if (run.LogAllFiles) LogLine(scan_path + "\t- OK? -");
    return;
  }
  run.FilesFound += 1;
  console::SetColor(15);
  console::Write(PadRightStr(ShortenPath(scan_path, 45), 48).view());
  console::ClearToEol();
  if (run.LogEnabled) LogLine(scan_path + "\t" + verdict.str());
  console::SetColor(12);
  console::Write(verdict.view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
  if (run.DeleteInfected) {
    EraseFile(scan_path);
    // The exact name is tested: a name holding "?" or "*" is no exception.
    if (!PathStillExists(scan_path)) {
      run.FilesRemoved += 1;
      if (run.LogEnabled) LogLine(" Removed: " + scan_path);
    } else if (run.LogEnabled) {
      LogLine(" ERROR: Can not remove: " + scan_path);
    }
  }
}

Str255 ScanFile(const std::string& scan_path, std::int64_t size) {
  // A key press stops the scan: this file is neither shown nor counted.
  if (console::KeyPressed()) return Str255();
  ShowProgress(scan_path);
  RunState& run = Run();
  run.FilesChecked += 1;
  run.BytesScanned += static_cast<double>(size);
  Str255 verdict;
  if (size >= static_cast<std::int64_t>(kHeaderSize)) {
    ByteFile file;
    if (OpenForRead(&file, scan_path)) verdict = Examine(file, scan_path, size);
  }
  ReportVerdict(scan_path, verdict);
  return verdict;
}

}  // namespace varnox
