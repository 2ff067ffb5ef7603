// Start-up and run control: parameters, log, header lines, the scan targets, statistics, exit code.
#include "cli/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <climits>
#include <string>

#include "dos/table_rows.h"
#include "report/console.h"
#include "cli/command_line.h"
#include "sigfiles/locate.h"
#include "cli/parse_options.h"
#include "report/report.h"
#include "report/reporter.h"
#include "cli/scan_run.h"
#include "text/text.h"
#include "cli/walk.h"
#include "script/irc_rules.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signature_set.h"
#include "report/signature_fatal.h"
#include "trojan/table/builtin_table.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox {
namespace {

const char* const kUsageLines[] = {
    "usage: varnox [.|..|/path] [-del|-all|-cde] [-log[=mylog]] [-?|-help]",
    "",
    "-? -help|more      Show this short help. Use -help to redirect into a file|more",
    "/                  Scans recursivly from the root directory.",
    "/dir/subdir        Scans recursivly from the given directory.",
    ". (..)             Scans recursivly the current directory (parent).",
    "-all               Scan all files (*.*), default: .INI, .EXE, .VBS, .HT? etc.",
    "-cde               Show change directory errors (directory access denied)",
    "-del -remove       Deletes infected files. No query is made!",
    "-heur              Uses heuristics for DOS/Boot viruses - causes false alarms!",
    "-file=mask|file    Scan using a filemask or a single file, e.g. -file=*.exe",
    "-list=listfile     Reads the ASCII file \"listfile\" and scans each file from it",
    "-log(=logfile.log) Create also a log file, default = varnox.log (appending)",
    "-logall            Log all files, infected and clean ones, use with -log",
    "-logdel            Erases logfile if it already exists. Requires -log option!",
    "-stdout            Write to standard out, useful for pipeing",
    "-threads=N         Scan with N threads, default: one per processor (at most 8)",
    "/a /b ./one.exe    Several directories and files are scanned in the order given",
    "-list=-            Reads the list from standard input",
    "-null              The list's names end with NUL bytes, as find -print0 writes",
    "-json(=file.json)  One JSON object per line to standard output (or to the file)",
    "-exclude=mask      Skips files and directories whose name or path matches mask",
    "-maxsize=size      Skips files larger than size (bytes, or with K, M or G)",
    "-move=dir          Moves infected files into the quarantine directory dir",
    "-version           Shows the version line",
    "-quiet             Writes only findings and files not examined, e.g. for cron",
    "--help --version   The same as -help and -version",
};

// The absolute path of the running program file.
std::string FindProgramPath(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return AbsolutePath(argv0 != nullptr ? argv0 : "varnox");
}

// A count of signatures as the usage screen prints it: thousands separated,
// without the padding small numbers get in columns.
Str255 Count(std::size_t n) {
  Str255 s = FormatNum(static_cast<std::int64_t>(n));
  while (s.view().substr(0, 1) == " ") s = s.Copy(2, 255);
  return s;
}

// The counts are those of the signature files the engines would read (0 for
// one not found) plus each engine's own built-in rows.
[[noreturn]] void ShowUsage(const std::string& program_path) {
  console::Loud loud;
  WriteLine(FrameTitle("Usage and parameters"));
  for (const char* line : kUsageLines) PlainLine(line);
  SignatureSet signatures;
  signatures.Load(program_path);
  WriteLine(FrameTitle("Detects und deletes the following variants"));
  WriteLine(Str255(" - Generic mIRC, pIRC Dropper+Worms detection (") +
            Count(signatures.RecordCount("irc") + IrcWormTableRows()) + " variants)");
  WriteLine(Str255(" - VBS, HTML, WBT, JS and Corel script detection (") +
            Count(signatures.RecordCount("wsm")) + " variants)");
  WriteLine(Str255(" - Dropper, Trojans, Backdoors, Malware etc. (") +
            Count(signatures.RecordCount("trj")) + "+" + Count(kBuiltinTrojanCount) +
            " variants)");
  WriteLine(FrameTitle("No warranty: a scanner can miss malware and can be wrong"));
  RunReleaseHook();
  ExitWith(7);
}

// The trojan signature file cannot be used: its report, then exit 4.
[[noreturn]] void TrojanFileFatal(const SignatureSet::LoadResult& loaded) {
  console::Loud loud;
  BeginFatalReport();
  if (loaded.trojans == SignatureSet::TrojanStatus::kTooMany) {
    PlainLine(FrameTitle("Program abnormal aborted!"));
    PlainLine(Str255("Too much signatures in the file VIRSCAN.TRJ! Max. signatures=") +
              std::to_string(kMaxTrojanSignatures) + " -> Constant!");
    PlainLine("Varnox trojan module, revision 3.2.1");
  } else {
    PlainLine("Trojan-Init: Corrupted signature file VIRSCAN.TRJ! String:");
    PlainLine(loaded.bad_line);
  }
  ExitWith(4);
}

// A signature lookup that cannot go on ends the run with its report.
[[noreturn]] void SignatureLookupFatal(SigFatal fatal, std::string_view extension,
                                       const SignatureSet& signatures) {
  console::Loud loud;
  BeginFatalReport();
  WriteSignatureFatalFrame(SigFatalMessage(fatal, extension), signatures.Path(extension));
  console::WaitForEnter();
  RunReleaseHook();
  ExitWith(9);
}

// The start-up self-test of virscan.irc and virscan.wsm: both must carry the
// expected format version.
void CheckSignatureVersions(const SignatureSet& signatures) {
  constexpr std::string_view kTestKey = "TestSignatur//Internal DB Version 3.01 # ";
  for (std::string_view extension : {"irc", "wsm"}) {
    SigName found = signatures.Lookup(extension, kTestKey, 10000, 50, true);
    if (found.fatal != SigFatal::kNone) SignatureLookupFatal(found.fatal, extension, signatures);
    if (found.name != kSigVersion) {
      console::Loud loud;
      BeginFatalReport();
      WriteSignatureVersionReport(extension == "irc" ? "IRC Signaturefile: corrupt/invalid version"
                                  : "WSM Signaturefile: corrupt/invalid version");
      console::WaitForEnter();
      RunReleaseHook();
      ExitWith(9);
    }
  }
}

// Locates one signature file for the header lines; a missing one is fatal.
std::string RequireSignatureFile(const char* name, const std::string& program_path) {
  std::string path;
  if (!LocateFile(name, program_path, &path)) FatalFileError(name);
  return path;
}

const char* Bool(bool b) { return b ? "TRUE" : "FALSE"; }

constexpr std::string_view kVersionLine = "Varnox/Linux32 6.13-767";

// A warning quotes words and names as they were given; shown safely, they
// cannot drive the terminal that standard error is on.
void Warn(const std::string& line) {
  std::fputs((ShownName(line) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Where the JSON lines go. To standard output, the human report is sent to
// /dev/null instead, so that the stream holds JSON only; null when FILE
// cannot be opened or is no regular file.
std::FILE* OpenJsonOutput(const Options& options) {
  if (!options.json_name.empty()) {
    // The file is the program's own: a link planted under its name is not
    // followed (a dangling one included), and a pipe or a device is refused
    // without waiting for a reader. An existing file is emptied only through
    // the descriptor that was found to be a regular file.
    const std::string path = AbsolutePath(options.json_name);
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0)
      file = ::fdopen(fd, "w");
    if (file == nullptr) ::close(fd);
    return file;
  }
  std::fflush(stdout);
  int json_fd = ::dup(STDOUT_FILENO);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (json_fd < 0 || null_fd < 0) return nullptr;
  ::dup2(null_fd, STDOUT_FILENO);
  ::close(null_fd);
  ::fcntl(json_fd, F_SETFD, FD_CLOEXEC);
  return ::fdopen(json_fd, "w");
}

enum class TargetKind { kDirectory, kFile, kMissing };

TargetKind KindOf(const std::string& path, std::int64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return TargetKind::kMissing;
  *size = static_cast<std::int64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) return TargetKind::kDirectory;
  return S_ISREG(st.st_mode) ? TargetKind::kFile : TargetKind::kMissing;
}

void AddOwnFile(RunIdentities* identities, const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  identities->AddOwn(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// Start-up, then the scan phases (mask, list, tree) one after the other, each
// run to its end before the next begins, then the closing. Only this function
// turns failures into exit codes.
void RunProgram(int argc, char** argv) {
  const std::string program_path = FindProgramPath(argc > 0 ? argv[0] : nullptr);
  // The options come first: with the JSON report on standard output, the
  // console is sent elsewhere before it writes anything.
  static CommandLine* command_line = new CommandLine(argc, argv);
  SetReleaseHook([] { command_line->Release(); });
  const Options options = ParseOptions(*command_line);
  for (const std::string& warning : options.warnings) Warn(warning);
  if (!options.error.empty()) {
    Warn(options.error);
    if (options.json && options.json_name.empty()) {
      BeginFatalReport();
      SetFatalJson(stdout, nullptr);
      NoteFatalMessage(options.error);
    }
    RunReleaseHook();
    ExitWith(7);
  }
  if (options.version) {
    PlainLine(kVersionLine);
    RunReleaseHook();
    ExitWith(0);
  }
  std::FILE* json_out = nullptr;
  if (options.json) {
    json_out = OpenJsonOutput(options);
    if (json_out == nullptr) FatalFileError(options.json_name.empty() ? "-json" : options.json_name);
    SetFatalJson(json_out, nullptr);
  }

  console::Init();
  // -quiet: no header, progress or statistics; findings, "Not examined"
  // lines and fatal reports are written loud, warnings go to standard error.
  if (options.quiet) console::SetMuted(true);
  if (console::CursorColumn() != 1) console::EndLine();
  console::EnterKeyMode();
  EmptyLine();
  if (command_line->RunHiddenSwitches()) {
    RunReleaseHook();
    ExitWith(1);
  }

  if (options.log) {
    if (options.log_del) EraseFile(options.log_name);
    if (!OpenLog(options.log_name)) FatalFileError(options.log_name);
  }

  WriteLine(FrameTitle(Str255("Varnox/Linux32 6.13-") + FormatNum16(767) +
                       " - Virus, Malware & Worm Detector"));
  WriteLine("Made by the Varnox developers - free scanner for DOS, script and trojan malware");

  if (options.show_usage) ShowUsage(program_path);

  EmptyLine();

  std::string wsm = RequireSignatureFile("virscan.wsm", program_path);
  WriteLine(Str255("| Path to VBS/WSM signs = ") + ShortenPath(ShownName(wsm), 50));
  std::string irc = RequireSignatureFile("virscan.irc", program_path);
  WriteLine(Str255("| Path to BAT/IRC signs = ") + ShortenPath(ShownName(irc), 50));
  std::string trj = RequireSignatureFile("virscan.trj", program_path);

  // The engines find and read their files once, here, before the walk moves
  // away; every scanner shares what was read.
  static SignatureSet* signatures = new SignatureSet();
  SignatureSet::LoadResult loaded = signatures->Load(program_path);
  if (!loaded.untrusted_path.empty()) {
    console::Loud loud;
    BeginFatalReport();
    const std::string line = "File: " + ShownName(loaded.untrusted_path) + " is not used: " +
                             loaded.untrusted_reason + "!";
    WriteLine(FrameTitle("Fatal Error - Aborting"));
    WriteLine(line);
    RunReleaseHook();
    CloseLog();
    ExitWith(8);
  }
  for (const std::string& path : loaded.close_errors)
    WriteLine(Str255("GetVirusName: Close Error on ") + ShownName(path));
  CheckSignatureVersions(*signatures);
  if (loaded.trojans != SignatureSet::TrojanStatus::kOk) TrojanFileFatal(loaded);
  WriteLine(Str255("| Path to Trojans signs = ") + ShortenPath(ShownName(trj), 50));
  // What the built-in detector and cascade tables hold, row by row.
  WriteLine(Str255("| Heuristic signs used  = ") +
            FormatNum(static_cast<std::int64_t>(BuiltinHeuristicRows())));
  if (options.log)
    LogLine(Str255("| Varnox Scanning Log, started: ") + DateStamp() + ", " + TimeStamp());

  Str255 mode_text = options.scan_all ? "(All files)" : "(IRC, HTML/VBS/Scripts & Executables)";
  std::string home = CurrentDirectory();
  std::string start = options.first_path;
  if (options.debug) PlainLine("| FirstPath = " + ShownName(start) + " Home = " + ShownName(home));
  // Every target is a directory or a regular file; the walk starts in the
  // first one (a file's directory).
  for (const std::string& target : options.targets) {
    std::int64_t size = 0;
    TargetKind kind = KindOf(target, &size);
    std::string dir = kind == TargetKind::kFile ? ParentOf(target) : target;
    if (kind == TargetKind::kMissing ||
        (target == options.targets.front() && ::chdir(dir.c_str()) != 0)) {
      console::Loud loud;
      BeginFatalReport();
      WriteLine(FrameTitle("Fatal Error"));
      WriteLine("| Can not chdir to " + ShownName(target));
      RunReleaseHook();
      CloseLog();
      ExitWith(6);
    }
  }
  std::string start_path = CurrentDirectory();
  if (start_path.empty()) start_path = "/";

  WriteLine("| Commandline = " + ShownName(options.param_text));
  EmptyLine();
  WriteLine(FrameTitle(ShortenPath(ShownName(start_path), 30) + " " + mode_text));
  PlainLine(std::string("Settings: Scan all files: ") + Bool(options.scan_all) +
            "  Delete files: " + Bool(options.erase));
  EmptyLine();

  FlushKeys();
  double started = MonotonicSeconds();

  Totals totals;
  if (json_out != nullptr) SetFatalJson(json_out, &totals);
  ConsoleReporter console_report(options);
  ScanReport report(options, &totals);
  report.Add(&console_report);
  JsonReporter json_report(options, json_out);
  if (json_out != nullptr) report.Add(&json_report);
  // The program's own log, JSON file and quarantine are never examined,
  // erased or moved, whatever path the walk reaches them by.
  RunIdentities identities;
  std::uint64_t own_dev = 0, own_ino = 0;
  if (LogFileIdentity(&own_dev, &own_ino)) identities.AddOwn(FileId{own_dev, own_ino});
  struct stat json_st;
  if (json_out != nullptr && !options.json_name.empty() && ::fstat(::fileno(json_out), &json_st) == 0)
    identities.AddOwn(FileId{static_cast<std::uint64_t>(json_st.st_dev),
                             static_cast<std::uint64_t>(json_st.st_ino)});
  AddOwnFile(&identities, options.move_dir);
  WalkFilter filter(options, &identities);
  ScanRun scan(options, *signatures, report);
  scan.WarnTo(Warn);
  ScanEnd end = ScanEnd::kComplete;
  bool stopped = false;
  auto note_end = [&](ScanEnd e) {
    end = e;
    if (e == ScanEnd::kStopped) stopped = true;
  };
  {
    SigintAsStop sigint;
    scan.StopOnSigint(&sigint);
    if (options.mask) {
      bool matched = false;
      note_end(scan.Run([&](WalkSink& sink) { return ScanMask(options.mask_text, filter, sink, &matched); }));
      if (!matched && end == ScanEnd::kComplete)
        Warn("Warning: the mask \"" + options.mask_text + "\" names no file.");
    }
    if (end != ScanEnd::kFatal && options.list) {
      std::FILE* list = options.list_name == "-" || FileExists(options.list_name)
                            ? OpenListFile(options.list_name)
                            : nullptr;
      if (list == nullptr) FatalFileError(options.list_name);
      std::uint64_t named = 0;
      note_end(scan.Run([&](WalkSink& sink) {
        return ScanListFile(list, options.list_nul, filter, sink, &named);
      }));
      if (named == 0 && end == ScanEnd::kComplete)
        Warn("Warning: the list \"" + options.list_name + "\" names no file.");
    }
    // The targets in the order given, into the one report.
    for (const std::string& target : options.targets) {
      if (end == ScanEnd::kFatal) break;
      std::int64_t size = 0;
      if (KindOf(target, &size) == TargetKind::kFile) {
        WriteLine("| Scanning \"" + ShownName(target) + "\" for malware and viruses.");
        note_end(scan.Run([&](WalkSink& sink) { return ScanOneFile(target, size, filter, sink); }));
        continue;
      }
      std::string real = target == options.targets.front() ? start_path : AbsolutePath(target);
      if (::chdir(real.c_str()) != 0) {
        WriteLine("Error - Can not chdir to " + ShownName(target) + "!");
        continue;
      }
      std::string walk_path = CurrentDirectory();
      if (walk_path.empty()) walk_path = "/";
      WriteLine("| Scanning \"" + ShownName(walk_path) + "\" for malware and viruses.");
      note_end(scan.Run([&](WalkSink& sink) { return ScanTree(walk_path, options.chdir_errors, filter, sink); }));
    }
    scan.StopOnSigint(nullptr);
  }
  if (end == ScanEnd::kFatal) {
    console::Loud loud;
    console::WaitForEnter();
    RunReleaseHook();
    ExitWith(9);
  }

  totals.ElapsedTime = MonotonicSeconds() - started;
  // A log that could not take every line is reported before the statistics.
  FlushLog();
  FlushKeys();
  RunEnd run_end;
  run_end.stopped = stopped;
  run_end.by_signal = scan.stopped_by_signal();
  // Exit 0 means every file was examined and nothing was found.
  const bool incomplete = stopped || totals.FilesNotExamined > 0;
  run_end.exit_code = LogFailed() || json_report.Failed() ? 8 : totals.FilesFound >= 1 ? 5 : incomplete ? 3 : 0;
  report.Finished(run_end);
  if (::chdir(home.c_str()) != 0) {
    // Nothing depends on the directory any more; the run is complete.
  }
  if (options.log_switch) {
    LogRaw("\r\n/End of Logfile/\r\n\r\n");
    LogRaw("\n");
    CloseLog();
  }
  RunReleaseHook();
  // A report that did not reach its log or its JSON file is no complete run.
  if (LogFailed() || json_report.Failed()) ExitWith(8);
  if (json_out != nullptr) std::fclose(json_out);
  // Exit 0 means every file was examined: a stopped scan that found nothing
  // is no clean result.
  ExitWith(totals.FilesFound >= 1 ? 5 : incomplete ? 3 : 0);
}

}  // namespace varnox
