// The program's run: options, start-up, signatures, the scan targets, statistics and the exit code.
#include "cli/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/scan_run.h"
#include "cli/walk.h"
#include "dos/table_rows.h"
#include "report/clock.h"
#include "report/console.h"
#include "report/console_report.h"
#include "report/fatal_report.h"
#include "report/json_report.h"
#include "report/log_file.h"
#include "report/report_lines.h"
#include "report/scan_report.h"
#include "report/shown_name.h"
#include "report/signature_fatal.h"
#include "cli/parse_options.h"
#include "scanner/options.h"
#include "script/irc_rules.h"
#include "sigfiles/locate.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signature_set.h"
#include "sigfiles/trojan_signatures.h"
#include "text/text.h"
#include "trojan/table/builtin_table.h"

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
    "-nounpack          Scans archives, compressed files and mail as bytes, unopened",
    "-unpackdepth=N     Opens N levels of containers, the file on disk first, default 16",
    "-unpacksize=size   Reads at most size of one member, default 100M",
    "-unpacktotal=size  Reads at most size of all members of one file, default 1G",
    "-unpackcount=N     Reads at most N members of one container, default 100000",
    "-unpackratio=N     Cuts a member over N times its packed size, default 1000",
    "-unpackcheck=size  Checks that ratio once a member reached size, default 10M",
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


// How a run ends before its statistics, or after them: the exit code, and
// whether the end is written loud (a fatal report and the usage screen
// reach the terminal under -quiet too, up to the last restored colour).
struct Exit {
  int code = 0;
  bool loud = false;
};
// Empty while the run goes on.
using Outcome = std::optional<Exit>;

// The exit code of a scan that ran to its statistics. Exit 0 means every
// file (and every member of a container) was examined and nothing was
// found: a stopped scan that found nothing is no clean result, and a report
// that did not reach its log or its JSON file is no complete run.
int ScanExitCode(const Totals& totals, bool stopped, bool report_failed) {
  if (report_failed) return 8;
  if (totals.files_found >= 1) return 5;
  return stopped || totals.files_not_examined > 0 || totals.members_not_examined > 0 ? 3 : 0;
}

// One run of the program: it owns the console, the log and the fatal
// report, which everything that writes a line is given by reference, and it
// alone turns an outcome into the exit code.
class Program {
 public:
  Program(int argc, char** argv)
      : program_path_(FindProgramPath(argc > 0 ? argv[0] : nullptr)), command_line_(argc, argv) {}
  // A run left without Finish still gives the terminal back.
  ~Program() {
    if (!finished_) Finish(Exit{});
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The phases one after the other; the first that ends the run decides.
  int Run() { return Finish(RunPhases()); }

 private:
  Exit RunPhases();
  Outcome TakeOptions();
  Outcome OpenJson();
  Outcome StartConsole();
  Outcome OpenLog();
  void WriteHeader();
  Exit ShowUsage();
  Outcome LoadSignatures();
  Outcome CheckSignatureVersions();
  Exit SignatureLookupFatal(SigFatal fatal, std::string_view extension);
  Exit TrojanFileFatal(const SignatureSet::LoadResult& loaded);
  Outcome CheckTargets();
  void WriteScanHeader();
  Outcome Scan();
  Exit CloseScan();
  // Writes what a fatal end adds to the JSON report, restores the terminal,
  // closes the log and standard output; returns the exit code.
  int Finish(const Exit& exit);

  const std::string program_path_;
  CommandLine command_line_;
  Options options_;
  Console console_;
  LogFile log_;
  FatalReport fatal_;
  ReportLines lines_{console_, log_, fatal_};
  std::FILE* json_out_ = nullptr;
  SignatureSet signatures_;
  std::string trojan_path_;
  std::string start_path_;
  Totals totals_;
  double started_ = 0;
  bool stopped_ = false;
  bool stopped_by_signal_ = false;
  bool json_failed_ = false;
  bool finished_ = false;
};

// Start-up, then the scan phases (mask, list, tree) one after the other, each
// run to its end before the next begins, then the closing.
Exit Program::RunPhases() {
  // The options come first: with the JSON report on standard output, the
  // console is sent elsewhere before it writes anything.
  if (Outcome end = TakeOptions()) return *end;
  if (options_.version) {
    lines_.Plain(kVersionLine);
    return Exit{0};
  }
  if (Outcome end = OpenJson()) return *end;
  if (Outcome end = StartConsole()) return *end;
  if (Outcome end = OpenLog()) return *end;
  WriteHeader();
  if (options_.show_usage) return ShowUsage();
  lines_.Empty();
  if (Outcome end = LoadSignatures()) return *end;
  if (Outcome end = CheckTargets()) return *end;
  WriteScanHeader();
  if (Outcome end = Scan()) return *end;
  return CloseScan();
}

Outcome Program::TakeOptions() {
  options_ = ParseOptions(command_line_);
  for (const std::string& warning : options_.warnings) Warn(warning);
  if (options_.error.empty()) return std::nullopt;
  Warn(options_.error);
  if (options_.json && options_.json_name.empty()) {
    fatal_.Begin();
    fatal_.SetJson(stdout, nullptr);
    fatal_.NoteMessage(options_.error);
  }
  return Exit{7};
}

Outcome Program::OpenJson() {
  if (!options_.json) return std::nullopt;
  json_out_ = OpenJsonOutput(options_);
  if (json_out_ == nullptr)
    return Exit{ReportMissingFile(lines_, options_.json_name.empty() ? "-json" : options_.json_name),
                true};
  fatal_.SetJson(json_out_, nullptr);
  return std::nullopt;
}

Outcome Program::StartConsole() {
  console_.Start();
  // -quiet: no header, progress or statistics; findings, "Not examined"
  // lines and fatal reports are written loud, warnings go to standard error.
  if (options_.quiet) console_.SetMuted(true);
  if (console_.CursorColumn() != 1) console_.EndLine();
  console_.EnterKeyMode();
  lines_.Empty();
  if (command_line_.RunHiddenSwitches(lines_)) return Exit{1};
  return std::nullopt;
}

Outcome Program::OpenLog() {
  if (!options_.log) return std::nullopt;
  if (options_.log_del) EraseFile(options_.log_name);
  if (!log_.Open(options_.log_name)) return Exit{ReportMissingFile(lines_, options_.log_name), true};
  return std::nullopt;
}

void Program::WriteHeader() {
  lines_.Line(lines_.Frame(Str255("Varnox/Linux32 6.13-") + FormatNum16(767) +
                           " - Virus, Malware & Worm Detector"));
  lines_.Line("Made by the Varnox developers - free scanner for DOS, script and trojan malware");
}

// The counts are those of the signature files the engines would read (0 for
// one not found) plus each engine's own built-in rows.
Exit Program::ShowUsage() {
  Console::Loud loud(console_);
  lines_.Line(lines_.Frame("Usage and parameters"));
  for (const char* line : kUsageLines) lines_.Plain(line);
  SignatureSet signatures;
  signatures.Load(program_path_);
  lines_.Line(lines_.Frame("Detects und deletes the following variants"));
  lines_.Line(Str255(" - Generic mIRC, pIRC Dropper+Worms detection (") +
              Count(signatures.RecordCount("irc") + IrcWormTableRows()) + " variants)");
  lines_.Line(Str255(" - VBS, HTML, WBT, JS and Corel script detection (") +
              Count(signatures.RecordCount("wsm")) + " variants)");
  lines_.Line(Str255(" - Dropper, Trojans, Backdoors, Malware etc. (") +
              Count(signatures.RecordCount("trj")) + "+" + Count(kBuiltinTrojanCount) +
              " variants)");
  lines_.Line(Str255(" - DOS file viruses by their entry code (") +
              Count(signatures.RecordCount("ent")) + " variants)");
  lines_.Line(lines_.Frame("No warranty: a scanner can miss malware and can be wrong"));
  return Exit{7, true};
}

// The signature files are located for the header lines (a missing one is
// fatal), then the engines read them once, here, before the walk moves
// away; every scanner shares what was read.
Outcome Program::LoadSignatures() {
  // One search for the header lines and the load: each candidate is looked
  // at once.
  const SignatureSet::Search search = SignatureSet::ProgramSearch(program_path_);
  Locator locator(search.directories);
  std::string wsm, irc;
  if (!locator.Find("virscan.wsm", &wsm))
    return Exit{ReportMissingFile(lines_, "virscan.wsm"), true};
  lines_.Line(Str255("| Path to VBS/WSM signs = ") + ShortenPath(ShownName(wsm), 50));
  if (!locator.Find("virscan.irc", &irc))
    return Exit{ReportMissingFile(lines_, "virscan.irc"), true};
  lines_.Line(Str255("| Path to BAT/IRC signs = ") + ShortenPath(ShownName(irc), 50));
  if (!locator.Find("virscan.trj", &trojan_path_))
    return Exit{ReportMissingFile(lines_, "virscan.trj"), true};

  SignatureSet::LoadResult loaded = signatures_.Load(search, locator);
  if (!loaded.untrusted_path.empty()) {
    Console::Loud loud(console_);
    fatal_.Begin();
    const std::string line = "File: " + ShownName(loaded.untrusted_path) + " is not used: " +
                             loaded.untrusted_reason + "!";
    lines_.Line(lines_.Frame("Fatal Error - Aborting"));
    lines_.Line(line);
    lines_.CloseLog();
    return Exit{8, true};
  }
  for (const std::string& path : loaded.close_errors)
    lines_.Line(Str255("GetVirusName: Close Error on ") + ShownName(path));
  if (Outcome end = CheckSignatureVersions()) return end;
  if (loaded.trojans != SignatureSet::TrojanStatus::kOk || loaded.entry != EntLoadStatus::kOk)
    return TrojanFileFatal(loaded);
  lines_.Line(Str255("| Path to Trojans signs = ") + ShortenPath(ShownName(trojan_path_), 50));
  // What the built-in detector and cascade tables hold, row by row.
  lines_.Line(Str255("| Heuristic signs used  = ") +
              FormatNum(static_cast<std::int64_t>(BuiltinHeuristicRows())));
  if (options_.log)
    lines_.Log(Str255("| Varnox Scanning Log, started: ") + DateStamp() + ", " + TimeStamp());
  return std::nullopt;
}

// The start-up self-test of virscan.irc and virscan.wsm: both must carry the
// expected format version.
Outcome Program::CheckSignatureVersions() {
  constexpr std::string_view kTestKey = "TestSignatur//Internal DB Version 3.01 # ";
  for (std::string_view extension : {"irc", "wsm"}) {
    SigName found = signatures_.Lookup(extension, kTestKey, 10000, 50, true);
    if (found.fatal != SigFatal::kNone) return SignatureLookupFatal(found.fatal, extension);
    if (found.name != kSigVersion) {
      Console::Loud loud(console_);
      fatal_.Begin();
      WriteSignatureVersionReport(lines_, extension == "irc"
                                              ? "IRC Signaturefile: corrupt/invalid version"
                                              : "WSM Signaturefile: corrupt/invalid version");
      console_.WaitForEnter();
      return Exit{9, true};
    }
  }
  return std::nullopt;
}

// A signature lookup that cannot go on ends the run with its report.
Exit Program::SignatureLookupFatal(SigFatal fatal, std::string_view extension) {
  Console::Loud loud(console_);
  fatal_.Begin();
  WriteSignatureFatalFrame(lines_, SigFatalMessage(fatal, extension), signatures_.Path(extension));
  console_.WaitForEnter();
  return Exit{9, true};
}

// The trojan or the entry-code signature file cannot be used: its report,
// then exit 4.
Exit Program::TrojanFileFatal(const SignatureSet::LoadResult& loaded) {
  Console::Loud loud(console_);
  fatal_.Begin();
  if (loaded.trojans == SignatureSet::TrojanStatus::kOk) {
    lines_.Plain("Entry-Init: Corrupted signature file VIRSCAN.ENT! String:");
    lines_.Plain(loaded.entry_bad_line);
  } else if (loaded.trojans == SignatureSet::TrojanStatus::kTooMany) {
    lines_.Plain(lines_.Frame("Program abnormal aborted!"));
    lines_.Plain(Str255("Too much signatures in the file VIRSCAN.TRJ! Max. signatures=") +
                 std::to_string(kMaxTrojanSignatures) + " -> Constant!");
    lines_.Plain("Varnox trojan module, revision 3.2.1");
  } else {
    lines_.Plain("Trojan-Init: Corrupted signature file VIRSCAN.TRJ! String:");
    lines_.Plain(loaded.bad_line);
  }
  return Exit{4, true};
}

// Every target is a directory or a regular file; the walk starts in the
// first one (a file's directory).
Outcome Program::CheckTargets() {
  if (options_.debug)
    lines_.Plain("| FirstPath = " + ShownName(options_.first_path) +
                 " Home = " + ShownName(CurrentDirectory()));
  for (const std::string& target : options_.targets) {
    std::int64_t size = 0;
    TargetKind kind = KindOf(target, &size);
    std::string dir = kind == TargetKind::kFile ? ParentOf(target) : target;
    if (kind == TargetKind::kMissing ||
        (target == options_.targets.front() && ::chdir(dir.c_str()) != 0)) {
      Console::Loud loud(console_);
      fatal_.Begin();
      lines_.Line(lines_.Frame("Fatal Error"));
      lines_.Line("| Can not chdir to " + ShownName(target));
      lines_.CloseLog();
      return Exit{6, true};
    }
  }
  start_path_ = CurrentDirectory();
  if (start_path_.empty()) start_path_ = "/";
  return std::nullopt;
}

void Program::WriteScanHeader() {
  Str255 mode_text = options_.scan_all ? "(All files)" : "(IRC, HTML/VBS/Scripts & Executables)";
  lines_.Line("| Commandline = " + ShownName(options_.param_text));
  lines_.Empty();
  lines_.Line(lines_.Frame(ShortenPath(ShownName(start_path_), 30) + " " + mode_text));
  lines_.Plain(std::string("Settings: Scan all files: ") + Bool(options_.scan_all) +
               "  Delete files: " + Bool(options_.erase));
  lines_.Empty();
}

// The mask, the list and the targets in the order given, into the one
// report; a fatal verdict or a list that cannot be opened ends the run.
Outcome Program::Scan() {
  console_.FlushKeys();
  started_ = MonotonicSeconds();
  if (json_out_ != nullptr) fatal_.SetJson(json_out_, &totals_);
  ConsoleReporter console_report(options_, lines_);
  ScanReport report(options_, &totals_);
  report.Add(&console_report);
  JsonReporter json_report(options_, json_out_, lines_);
  if (json_out_ != nullptr) report.Add(&json_report);
  // The program's own log, JSON file and quarantine are never examined,
  // erased or moved, whatever path the walk reaches them by.
  RunIdentities identities;
  std::uint64_t own_dev = 0, own_ino = 0;
  if (log_.Identity(&own_dev, &own_ino)) identities.AddOwn(FileId{own_dev, own_ino});
  struct stat json_st;
  if (json_out_ != nullptr && !options_.json_name.empty() &&
      ::fstat(::fileno(json_out_), &json_st) == 0)
    identities.AddOwn(FileId{static_cast<std::uint64_t>(json_st.st_dev),
                             static_cast<std::uint64_t>(json_st.st_ino)});
  AddOwnFile(&identities, options_.move_dir);
  WalkFilter filter(options_, &identities);
  ScanRun scan(options_, signatures_, report, console_);
  scan.WarnTo(Warn);
  ScanEnd end = ScanEnd::kComplete;
  auto note_end = [&](ScanEnd e) {
    end = e;
    if (e == ScanEnd::kStopped) stopped_ = true;
  };
  {
    SigintAsStop sigint;
    scan.StopOnSigint(&sigint);
    if (options_.mask) {
      bool matched = false;
      note_end(scan.Run(
          [&](WalkSink& sink) { return ScanMask(options_.mask_text, filter, sink, &matched); }));
      if (!matched && end == ScanEnd::kComplete)
        Warn("Warning: the mask \"" + options_.mask_text + "\" names no file.");
    }
    if (end != ScanEnd::kFatal && options_.list) {
      // A list can keep the run waiting (a pipe, a terminal) before it names
      // a file: the signals are watched from its open on, so that a second
      // one still ends the run.
      sigint.Watch();
      std::FILE* list = options_.list_name == "-" || FileExists(options_.list_name)
                            ? OpenListFile(options_.list_name)
                            : nullptr;
      if (list == nullptr) return Exit{ReportMissingFile(lines_, options_.list_name), true};
      std::uint64_t named = 0;
      note_end(scan.Run([&](WalkSink& sink) {
        return ScanListFile(list, options_.list_nul, filter, sink, &named);
      }));
      if (named == 0 && end == ScanEnd::kComplete)
        Warn("Warning: the list \"" + options_.list_name + "\" names no file.");
    }
    bool moved = false;  // away from start_path_
    for (const std::string& target : options_.targets) {
      if (end == ScanEnd::kFatal) break;
      std::int64_t size = 0;
      if (KindOf(target, &size) == TargetKind::kFile) {
        lines_.Line("| Scanning \"" + ShownName(target) + "\" for malware and viruses.");
        note_end(scan.Run([&](WalkSink& sink) { return ScanOneFile(target, size, filter, sink); }));
        continue;
      }
      // The first target's directory is the working directory from the
      // check of the targets until a later target changes it (no walk
      // does): its path is known then.
      const bool first = target == options_.targets.front();
      std::string walk_path = start_path_;
      if (!first || moved) {
        std::string real = first ? start_path_ : AbsolutePath(target);
        if (::chdir(real.c_str()) != 0) {
          lines_.Line("Error - Can not chdir to " + ShownName(target) + "!");
          continue;
        }
        moved = true;
        walk_path = CurrentDirectory();
        if (walk_path.empty()) walk_path = "/";
      }
      lines_.Line("| Scanning \"" + ShownName(walk_path) + "\" for malware and viruses.");
      note_end(scan.Run([&](WalkSink& sink) {
        return ScanTree(walk_path, options_.chdir_errors, filter, sink);
      }));
    }
    scan.StopOnSigint(nullptr);
  }
  if (end == ScanEnd::kFatal) {
    Console::Loud loud(console_);
    console_.WaitForEnter();
    return Exit{9, true};
  }
  totals_.elapsed_time = MonotonicSeconds() - started_;
  // A log that could not take every line is reported before the statistics.
  lines_.FlushLog();
  console_.FlushKeys();
  RunEnd run_end;
  run_end.stopped = stopped_;
  run_end.by_signal = scan.stopped_by_signal();
  run_end.exit_code = ScanExitCode(totals_, stopped_, log_.Failed() || json_report.Failed());
  report.Finished(run_end);
  json_failed_ = json_report.Failed();
  return std::nullopt;
}

// The statistics are written: the log's closing lines, and the exit code.
// The log's last lines come after the totals, so a log that fails only now
// still makes the run's end exit 8. Everything left to write goes to files
// open already, so the working directory is left where the walk put it.
Exit Program::CloseScan() {
  if (options_.log_switch) {
    lines_.LogRaw("\r\n/End of Logfile/\r\n\r\n");
    lines_.LogRaw("\n");
    lines_.CloseLog();
  }
  const bool report_failed = log_.Failed() || json_failed_;
  if (!report_failed && json_out_ != nullptr) {
    std::fclose(json_out_);
    json_out_ = nullptr;
  }
  return Exit{ScanExitCode(totals_, stopped_, report_failed)};
}

int Program::Finish(const Exit& exit) {
  finished_ = true;
  std::optional<Console::Loud> loud;
  if (exit.loud) loud.emplace(console_);
  fatal_.WriteJson(exit.code);
  console_.RestoreTerminal();
  lines_.CloseLog();
  console_.Close();
  return exit.code;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  Program program(argc, argv);
  return program.Run();
}

}  // namespace varnox
