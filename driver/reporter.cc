// The scan's receiver, the disposal of findings, and the console-and-log and
// JSON-lines report formats.
#include "driver/reporter.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "driver/console.h"
#include "driver/json_text.h"
#include "driver/report.h"
#include "text/text.h"
#include "script/sigfile.h"

namespace varnox {
namespace {

// The name as progress; the next file's progress overwrites it. Off a
// terminal nothing is written: a report in a file or a pipe holds whole
// lines only.
void ShowProgress(const std::string& scan_path) {
  if (!console::OutputIsTerminal()) return;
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

// Creates every missing directory of an absolute path.
bool MakeDirectories(const std::string& dir) {
  for (std::size_t p = 1; p <= dir.size(); ++p) {
    if (p < dir.size() && dir[p] != '/') continue;
    std::string part = dir.substr(0, p);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies an open file into a new file that must not exist yet.
bool CopyToNew(int from_fd, const std::string& target) {
  int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) return false;
  char buf[65536];
  bool ok = true;
  ssize_t n;
  while (ok && (n = ::read(from_fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) ok = false;
      if (w > 0) done += w;
    }
  }
  if (::close(to) != 0) ok = false;
  if (!ok) ::unlink(target.c_str());
  return ok;
}

// Moves base (in dir_fd) to target or, when that name is taken, to
// target.1, target.2 and so on: nothing in the quarantine is overwritten.
// Across file systems the file is copied and the original erased.
bool MoveNoReplace(int dir_fd, const std::string& base, std::string* target) {
  const std::string wanted = *target;
  for (int n = 0; n < 1000; ++n) {
    std::string name = n == 0 ? wanted : wanted + "." + std::to_string(n);
    if (::renameat2(dir_fd, base.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      *target = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EINVAL) return false;
    // Another file system (or one without the no-replace rename).
    if (::faccessat(AT_FDCWD, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
    int from = ::openat(dir_fd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return false;
    bool copied = CopyToNew(from, name);
    ::close(from);
    if (!copied) return false;
    if (::unlinkat(dir_fd, base.c_str(), 0) != 0) return false;
    *target = name;
    return true;
  }
  return false;
}

// Where a moved file goes: its path below the tree's root kept below the
// quarantine, or its bare name when no tree held it.
std::string QuarantinePath(const std::string& move_dir, const std::string& dir_real,
                           const std::string& base, std::string_view tree_root) {
  std::string relative;
  if (!tree_root.empty() && IsInTree(dir_real, tree_root)) {
    relative = tree_root == "/" ? dir_real : dir_real.substr(tree_root.size());
  }
  std::string target = move_dir;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  return target + relative + "/" + base;
}

const char* EngineName(Engine engine) {
  switch (engine) {
    case Engine::kNone: return "none";
    case Engine::kTrojanTable: return "trojan-table";
    case Engine::kTrojanSignature: return "trojan-signature";
    case Engine::kIrc: return "irc";
    case Engine::kScript: return "script";
    case Engine::kHeader: return "header";
    case Engine::kEntryCode: return "entry-code";
  }
  return "none";
}

const char* DisposalName(DisposalKind kind) {
  switch (kind) {
    case DisposalKind::kNone: return "none";
    case DisposalKind::kRemoved: return "removed";
    case DisposalKind::kRemoveFailed: return "remove-failed";
    case DisposalKind::kOutsideTree: return "kept-outside-tree";
    case DisposalKind::kNotExamined: return "kept-changed";
    case DisposalKind::kMoved: return "moved";
    case DisposalKind::kMoveFailed: return "move-failed";
  }
  return "none";
}

// The "path" field, and "path_base64" when the bytes are not UTF-8: a JSON
// string cannot carry them exactly.
std::string PathFields(const std::string& path) {
  std::string s = "\"path\":" + JsonString(path);
  if (!IsValidUtf8(path)) s += ",\"path_base64\":\"" + Base64(path) + "\"";
  return s;
}

}  // namespace

// Erases or moves the name only when it still refers to the examined file
// and the directory holding it lies in the tree: both are checked on a
// descriptor of that directory, so a link swapped in on the way cannot
// redirect the erasure. A link to a file loses only the link.
Disposal FindingDisposer::Dispose(const std::string& path, const ScanVerdict& verdict,
                                  std::string_view tree_root) const {
  Disposal d;
  // A note says that a header describes no DOS program; it names no malware.
  const bool moving = !options_.move_dir.empty();
  if ((!options_.erase && !moving) || verdict.IsNote()) return d;
  if (!verdict.examined.known) {
    d.kind = DisposalKind::kNotExamined;
    return d;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    d.kind = moving ? DisposalKind::kMoveFailed : DisposalKind::kRemoveFailed;
    return d;
  }
  const std::string dir_real = DescriptorPath(dir_fd);
  struct stat st;
  if (!tree_root.empty() && !IsInTree(dir_real, tree_root)) {
    d.kind = DisposalKind::kOutsideTree;
  } else if (::fstatat(dir_fd, base.c_str(), &st, 0) != 0 ||
             static_cast<std::uint64_t>(st.st_dev) != verdict.examined.device ||
             static_cast<std::uint64_t>(st.st_ino) != verdict.examined.inode) {
    d.kind = DisposalKind::kNotExamined;
  } else if (moving) {
    d.target = QuarantinePath(options_.move_dir, dir_real, base, tree_root);
    std::size_t cut = d.target.rfind('/');
    bool ok = MakeDirectories(d.target.substr(0, cut == 0 ? 1 : cut)) &&
              MoveNoReplace(dir_fd, base, &d.target);
    d.kind = ok ? DisposalKind::kMoved : DisposalKind::kMoveFailed;
  } else {
    ::unlinkat(dir_fd, base.c_str(), 0);
    // The exact name is tested: a name holding "?" or "*" is no exception.
    d.kind = PathStillExists(path) ? DisposalKind::kRemoveFailed : DisposalKind::kRemoved;
  }
  ::close(dir_fd);
  return d;
}

void ScanReport::FileStarted(const std::string& path, std::int64_t size) {
  totals_.FilesChecked += 1;
  totals_.BytesScanned += static_cast<double>(size);
  for (Reporter* r : reporters_) r->FileStarted(path, size);
}

void ScanReport::FileVerdict(const std::string& path, std::int64_t size,
                             const ScanVerdict& verdict, std::string_view tree_root) {
  Disposal disposal;
  if (verdict.fatal == SigFatal::kNone && verdict.IsFinding()) {
    totals_.FilesFound += 1;
    disposal = disposer_.Dispose(path, verdict, tree_root);
    if (disposal.kind == DisposalKind::kRemoved || disposal.kind == DisposalKind::kMoved)
      totals_.FilesRemoved += 1;
  }
  for (Reporter* r : reporters_) r->FileVerdict(path, size, verdict, disposal);
}

void ScanReport::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  totals_.FilesSkipped += 1;
  for (Reporter* r : reporters_) r->FileSkipped(path, size, reason);
}

void ScanReport::WalkFailed(WalkError error, const std::string& path) {
  for (Reporter* r : reporters_) r->WalkFailed(error, path);
}

void ScanReport::Finished(const RunEnd& end) {
  for (Reporter* r : reporters_) r->Finished(totals_, end);
}

void ConsoleReporter::FileStarted(const std::string& path, std::int64_t) { ShowProgress(path); }

void ConsoleReporter::FileVerdict(const std::string& path, std::int64_t, const ScanVerdict& verdict,
                                  const Disposal& disposal) {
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
  console::SetColor(15);
  console::Write(PadRightStr(ShortenPath(shown, 45), 48).view());
  console::ClearToEol();
  if (options_.log) LogLine(shown + "\t" + verdict.text.str());
  console::SetColor(12);
  console::Write(verdict.text.view());
  console::EndLine();
  console::SetColor(7);
  console::ClearToEol();
  switch (disposal.kind) {
    case DisposalKind::kNone:
      return;
    case DisposalKind::kOutsideTree:
      WriteLine(" Not removed, it lies outside the scanned tree: " + shown);
      return;
    case DisposalKind::kNotExamined:
      WriteLine(" Not removed, it is no longer the file that was examined: " + shown);
      return;
    case DisposalKind::kRemoved:
      if (options_.log) LogLine(" Removed: " + shown);
      return;
    case DisposalKind::kRemoveFailed:
      if (options_.log) LogLine(" ERROR: Can not remove: " + shown);
      return;
    case DisposalKind::kMoved:
      WriteLine(" Moved to quarantine: " + ShownName(disposal.target));
      return;
    case DisposalKind::kMoveFailed:
      WriteLine(" ERROR: Can not move to quarantine: " + shown);
      return;
  }
}

void ConsoleReporter::FileSkipped(const std::string& path, std::int64_t, SkipReason reason) {
  if (!options_.log_all) return;
  LogLine(ShownName(path) + (reason == SkipReason::kExcluded ? "\t- excluded -" : "\t- too large -"));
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

void ConsoleReporter::Finished(const Totals& totals, const RunEnd& end) {
  PrintStatistics(totals, end.stopped, end.by_signal);
}

void JsonReporter::Line(const std::string& object) {
  if (failed_) return;
  // Each line is whole when it leaves: a reader of a pipe sees findings as
  // they come, and a fatal end loses nothing written before it.
  bool ok = std::fwrite(object.data(), 1, object.size(), out_) == object.size();
  ok = std::fputc('\n', out_) != EOF && ok;
  ok = std::fflush(out_) == 0 && ok;
  if (!ok) NoteFailure();
}

void JsonReporter::NoteFailure() {
  failed_ = true;
  ReportWriteFailure(options_.json_name.empty()
                         ? std::string("Error - Can not write the JSON report to standard output!")
                         : "Error - Can not write to the JSON file " + ShownName(options_.json_name) +
                               "!");
}

void JsonReporter::FileVerdict(const std::string& path, std::int64_t size,
                               const ScanVerdict& verdict, const Disposal& disposal) {
  std::string o = "{\"kind\":";
  if (verdict.fatal != SigFatal::kNone) {
    o += "\"error\"," + PathFields(path) + ",\"error\":" +
         JsonString(SigFatalMessage(verdict.fatal, verdict.fatal_extension));
    Line(o + "}");
    return;
  }
  if (!verdict.IsFinding()) {
    if (!options_.log_all) return;
    o += "\"clean\"," + PathFields(path) + ",\"size\":" + std::to_string(size);
    Line(o + "}");
    return;
  }
  const char* kind = verdict.IsNote()                              ? "note"
                     : verdict.text.view().starts_with("Suspect: ") ? "suspect"
                                                                    : "finding";
  o += std::string("\"") + kind + "\"," + PathFields(path) + ",\"verdict\":" +
       JsonString(verdict.text.view()) + ",\"engine\":\"" + EngineName(verdict.engine) +
       "\",\"size\":" + std::to_string(size) + ",\"action\":\"" + DisposalName(disposal.kind) +
       "\"";
  if (disposal.kind == DisposalKind::kMoved) {
    o += ",\"moved_to\":" + JsonString(disposal.target);
    if (!IsValidUtf8(disposal.target)) o += ",\"moved_to_base64\":\"" + Base64(disposal.target) + "\"";
  }
  Line(o + "}");
}

void JsonReporter::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  if (!options_.log_all) return;
  Line("{\"kind\":\"skipped\"," + PathFields(path) + ",\"size\":" + std::to_string(size) +
       ",\"reason\":\"" + (reason == SkipReason::kExcluded ? "excluded" : "too-large") + "\"}");
}

void JsonReporter::WalkFailed(WalkError error, const std::string& path) {
  if (!options_.log_all) return;
  const char* what = error == WalkError::kPathTooLong   ? "path-too-long"
                     : error == WalkError::kCannotEnter ? "cannot-enter"
                                                        : "list-entry-not-found";
  Line("{\"kind\":\"error\"," + PathFields(path) + ",\"error\":\"" + what + "\"}");
}

void JsonReporter::Finished(const Totals& totals, const RunEnd& end) {
  // BytesScanned starts at 1 for the statistics' sake; the bytes are one less.
  std::int64_t bytes = static_cast<std::int64_t>(totals.BytesScanned) - 1;
  Line("{\"kind\":\"totals\",\"checked\":" + std::to_string(totals.FilesChecked) +
       ",\"found\":" + std::to_string(totals.FilesFound) +
       ",\"removed\":" + std::to_string(totals.FilesRemoved) +
       ",\"skipped\":" + std::to_string(totals.FilesSkipped) + ",\"bytes\":" +
       std::to_string(bytes < 0 ? 0 : bytes) + ",\"stopped\":" + (end.stopped ? "true" : "false") +
       ",\"exit_code\":" + std::to_string(end.exit_code) + "}");
}

}  // namespace varnox
