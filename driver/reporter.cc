// The console-and-log reporter: progress, findings, erasure, walk errors.
#include "driver/reporter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "driver/console.h"
#include "driver/report.h"
#include "driver/text/text.h"
#include "script/sigfile.h"

namespace varnox {
namespace {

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

}  // namespace

void ConsoleReporter::FileStarted(const std::string& path, std::int64_t size) {
  ShowProgress(path);
  totals_.FilesChecked += 1;
  totals_.BytesScanned += static_cast<double>(size);
}

void ConsoleReporter::FileVerdict(const std::string& path, const ScanVerdict& verdict,
                                  std::string_view tree_root) {
  if (verdict.fatal != SigFatal::kNone) {
    WriteSignatureFatalFrame(SigFatalMessage(verdict.fatal, verdict.fatal_extension),
                             verdict.fatal_file != nullptr ? *verdict.fatal_file : "");
    return;
  }
  const std::string shown = ShownName(path);
  if (!verdict.IsFinding()) {
    if (options_.log_all) LogLine(shown + "\t- OK? -");
    return;
  }
  totals_.FilesFound += 1;
  console::SetColor(15);
  console::Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console::ClearToEol();
  if (options_.log) LogLine(shown + "\t" + verdict.text.str());
  console::SetColor(12);
  console::Write(verdict.text.view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
  // A note says that a header describes no DOS program; it names no malware.
  if (!options_.erase || verdict.IsNote()) return;
  switch (EraseExamined(path, verdict.examined, tree_root)) {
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
  if (!PathStillExists(path)) {
    totals_.FilesRemoved += 1;
    if (options_.log) LogLine(" Removed: " + shown);
  } else if (options_.log) {
    LogLine(" ERROR: Can not remove: " + shown);
  }
}

void ConsoleReporter::WalkFailed(WalkError error, const std::string& path) {
  switch (error) {
    case WalkError::kPathTooLong:
      console::ClearToEol();
      WriteLine("Error - Path to long: " + ShownName(path));
      return;
    case WalkError::kCannotEnter:
      WriteLine("Error - Can not chdir to " + ShownName(path) + "!");
      return;
    case WalkError::kListEntry:
      PlainLine("/List - Error: File problem with: " + ShownName(path));
      return;
  }
}

void ConsoleReporter::Finished(const Totals& totals) { PrintStatistics(totals); }

}  // namespace varnox
