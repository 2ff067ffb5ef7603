// The per-file pipeline: one open, the engines in their order, the report.
#include "driver/scan_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
  console::Write(ShortenPath(ShownName(scan_path), 77).view());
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

bool IsNote(const Str255& verdict) { return verdict.view().starts_with("Note: "); }

// The real path of an open directory.
std::string DescriptorPath(int fd) {
  char link[64], target[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, PATH_MAX);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the real path of a directory is the tree's root or lies below it.
bool IsInTree(std::string_view real, std::string_view root) {
  if (real.empty() || real[0] != '/') return false;
  if (root == "/" || real == root) return true;
  return real.size() > root.size() && real.starts_with(root) && real[root.size()] == '/';
}

enum class EraseOutcome { kTried, kOutsideTree, kNotExamined };

// Erases the name only when it still refers to the examined file and the
// directory holding it lies in the tree: both are checked on a descriptor of
// that directory, so a link swapped in on the way cannot redirect the erasure.
// A link to a file loses only the link.
EraseOutcome EraseExamined(const std::string& path, const ExaminedFile& examined,
                           std::string_view tree_root) {
  if (!examined.known) return EraseOutcome::kNotExamined;
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return EraseOutcome::kTried;  // the removal check reports it
  EraseOutcome outcome = EraseOutcome::kTried;
  struct stat st;
  if (!tree_root.empty() && !IsInTree(DescriptorPath(dir_fd), tree_root)) {
    outcome = EraseOutcome::kOutsideTree;
  } else if (::fstatat(dir_fd, base.c_str(), &st, 0) != 0 ||
             static_cast<std::uint64_t>(st.st_dev) != examined.device ||
             static_cast<std::uint64_t>(st.st_ino) != examined.inode) {
    outcome = EraseOutcome::kNotExamined;
  } else {
    ::unlinkat(dir_fd, base.c_str(), 0);
  }
  ::close(dir_fd);
  return outcome;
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

  // Every engine reads through the one descriptor opened and checked here.
  Str255 verdict = TrojanLookupDescriptor(file.fd(), size, fingerprint);
  if (verdict.empty()) verdict = TrojanSigLookup(EntrySample);
  if (!verdict.empty()) return WithSuspectPrefix(verdict, run.ScanAllFiles, IsProgram);

  if (size > 40 && (IsScriptFile(scan_path) || IsProgramFile(scan_path) ||
                    (run.ScanAllFiles && !IsProgram))) {
    verdict = ScanIrcDescriptor(file.fd());
    if (verdict.empty()) verdict = ScanScriptDescriptor(file.fd(), run.HeuristicsEnabled);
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

void ReportVerdict(const std::string& scan_path, const Str255& verdict,
                   const ExaminedFile& examined, std::string_view tree_root) {
  RunState& run = Run();
  const std::string shown = ShownName(scan_path);
  if (!IsFinding(verdict)) {
    if (run.LogAllFiles) LogLine(shown + "\t- OK? -");
    return;
  }
  run.FilesFound += 1;
  console::SetColor(15);
  console::Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console::ClearToEol();
  if (run.LogEnabled) LogLine(shown + "\t" + verdict.str());
  console::SetColor(12);
  console::Write(verdict.view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
  // A note says that a header describes no DOS program; it names no malware.
  if (!run.DeleteInfected || IsNote(verdict)) return;
  switch (EraseExamined(scan_path, examined, tree_root)) {
    case EraseOutcome::kOutsideTree:
      WriteLine(" Not removed, it lies outside the scanned tree: " + shown);
      return;
    case EraseOutcome::kNotExamined:
      WriteLine(" Not removed, it is no longer the file that was examined: " + shown);
      return;
    case EraseOutcome::kTried:
      break;
  }
  // The exact name is tested: a name holding "?" or "*" is no exception.
  if (!PathStillExists(scan_path)) {
    run.FilesRemoved += 1;
    if (run.LogEnabled) LogLine(" Removed: " + shown);
  } else if (run.LogEnabled) {
    LogLine(" ERROR: Can not remove: " + shown);
  }
}

Str255 ScanFile(const std::string& scan_path, std::int64_t size, std::string_view tree_root) {
  // A key press stops the scan: this file is neither shown nor counted.
  if (console::KeyPressed()) return Str255();
  ShowProgress(scan_path);
  RunState& run = Run();
  run.FilesChecked += 1;
  run.BytesScanned += static_cast<double>(size);
  Str255 verdict;
  ExaminedFile examined;
  if (size >= static_cast<std::int64_t>(kHeaderSize)) {
    ByteFile file;
    if (OpenForRead(&file, scan_path)) {
      verdict = Examine(file, scan_path, size);
      examined = ExaminedFile{true, file.device(), file.inode()};
    }
  }
  ReportVerdict(scan_path, verdict, examined, tree_root);
  return verdict;
}

}  // namespace varnox
