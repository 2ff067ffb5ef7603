/*
 * Runs one scan from start to end. It sets up the console, builds the single parameter object,
 * opens the log if asked, and prints the header, or else exits with the usage text. It then
 * locates the three signature files, which must exist, and loads the engines before changing to
 * the start directory. After that it scans the "-file=" mask, the "-list=" file and the directory
 * tree in that order, prints the statistics and closes the log. The exit code is 6 when the start
 * directory cannot be entered, 8 when the log failed, 5 when anything was found, and 0 otherwise.
 */
#include "driver/program.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "driver/console.h"
#include "driver/kommando/kommando.h"
#include "driver/locate.h"
#include "driver/report.h"
#include "driver/run_state.h"
#include "driver/text/text.h"
#include "driver/walk.h"
#include "script/sigfile.h"
#include "trojan/trojan.h"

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
};

// Does nothing while no instance is set; this function is also what SetReleaseHook receives.
void ReleaseKommando() {
  if (Kommando() != nullptr) Kommando()->Release();
}

// The absolute path of the running program file.
std::string FindProgramPath(const char* argv0) {
  char buf[PATH_MAX];
  // readlink does not terminate the text, so the returned length n is used. One byte is held back
  // from the buffer, and a name that is too long is cut at that size. When readlink fails, the
  // path is built from argv[0], or from "varnox" if there is none.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return AbsolutePath(argv0 != nullptr ? argv0 : "varnox");
}

// Always ends the run, with exit code 7, after releasing the parameters.
[[noreturn]] void ShowUsage() {
  WriteLine(FrameTitle("Usage and parameters"));
  for (const char* line : kUsageLines) PlainLine(line);
  WriteLine(FrameTitle("Detects und deletes the following variants"));
  WriteLine(Str255(" - Generic mIRC, pIRC Dropper+Worms detection (") + FormatNum(2220) +
            " variants)");
  WriteLine(Str255(" - VBS, HTML, WBT, JS and Corel script detection (") + FormatNum(1440) +
            " variants)");
  WriteLine(Str255(" - Dropper, Trojans, Backdoors, Malware etc. (") + FormatNum(10359) + "+" +
            FormatNum(5234) + " variants)");
  WriteLine(FrameTitle("No warranty: a scanner can miss malware and can be wrong"));
  ReleaseKommando();
  ExitWith(7);
}

// Locates one signature file for the header lines; a missing one is fatal.
std::string RequireSignatureFile(const char* name) {
  std::string path;
  if (!LocateFile(name, &path)) FatalFileError(name);
  return path;
}

const char* Bool(bool b) { return b ? "TRUE" : "FALSE"; }

}  // namespace

void RunProgram(int argc, char** argv) {
  RunState& run = Run();
  run.ProgramPath = FindProgramPath(argc > 0 ? argv[0] : nullptr);
  console::Init();
  if (console::CursorColumn() != 1) console::EndLine();
  console::EnterKeyMode();
  EmptyLine();
  run.LogEnabled = false;

  // Being a function-local static, the object is built only on the first call of RunProgram.
  static TKommandoZeile* kommando = new TKommandoZeile(argc, argv);
  SetKommando(kommando);
  SetReleaseHook(ReleaseKommando);
  const TKommandoZeile& k = *kommando;

  run.LogAllFiles = k.HasSwitch("LogAll");
  run.LogEnabled = k.HasSwitch("Log") || run.LogAllFiles;
  run.HeuristicsEnabled = k.HasSwitch("Heur");
  // The log opens before the header is written. A "-logdel" first erases an existing file, so the
  // log then starts fresh instead of being appended to.
  if (run.LogEnabled) {
    run.LogFileName = k.SwitchValue("LOG");
    if (run.LogFileName.empty()) run.LogFileName = "./varnox.log";
    if (k.HasSwitch("LogDel")) EraseFile(run.LogFileName);
    if (!OpenLog(run.LogFileName)) {
      run.LogEnabled = false;  // nothing to copy the fatal report into
      FatalFileError(run.LogFileName);
    }
  }

  WriteLine(FrameTitle(Str255("Varnox/Linux32 6.13-") + FormatNum16(767) +
                       " - Virus, Malware & Worm Detector"));
  WriteLine("Made by the Varnox developers - free scanner for DOS, script and trojan malware");

  // For example, "varnox -file=*.exe" has no path, so wants_usage is true, but the -File switch
  // keeps the scan going.
  bool wants_usage = k.Params() == 0 || k.HasSwitch("?") || k.HasSwitch("help") || !k.HasDrives();
  if (wants_usage && !k.HasSwitch("File") && !k.HasSwitch("List")) ShowUsage();

  EmptyLine();
  run.FilesFound = 0;
  run.FilesChecked = 0;
  run.FilesRemoved = 0;
  run.BytesScanned = 1.0;

  // Each file is required in turn, so a missing one ends the run before any engine loads.
  std::string wsm = RequireSignatureFile("virscan.wsm");
  WriteLine(Str255("| Path to VBS/WSM signs = ") + ShortenPath(ShownName(wsm), 50));
  std::string irc = RequireSignatureFile("virscan.irc");
  WriteLine(Str255("| Path to BAT/IRC signs = ") + ShortenPath(ShownName(irc), 50));
  std::string trj = RequireSignatureFile("virscan.trj");

  // The engines find their files once, here, before the walk moves away.
  LocateSignatureFiles();
  CheckSignatureVersions();
  LoadTrojanSignatures();
  WriteLine(Str255("| Path to Trojans signs = ") + ShortenPath(ShownName(trj), 50));
  WriteLine(Str255("| Heuristic signs used  = ") +
            FormatNum16(static_cast<std::int16_t>(SignatureCount() + 8894)));
  if (run.LogEnabled)
    LogLine(Str255("| Varnox Scanning Log, started: ") + DateStamp() + ", " + TimeStamp());

  run.DeleteInfected = k.HasSwitch("Del") || k.HasSwitch("Remove");
  run.ScanAllFiles = k.HasSwitch("All");
  run.ModeText = run.ScanAllFiles ? "(All files)" : "(IRC, HTML/VBS/Scripts & Executables)";

  // The home directory is saved before the chdir, so the run can return to it after the scan.
  run.HomeDir = CurrentDirectory();
  std::string start = k.FirstPath();
  if (k.HasSwitch("debug")) PlainLine("| FirstPath = " + ShownName(start) + " Home = " + ShownName(run.HomeDir));
  // An empty start path, as in a mask-only or list-only run, skips the chdir, and the current
  // directory becomes the start path.
  if (!start.empty() && ::chdir(start.c_str()) != 0) {
    WriteLine(FrameTitle("Fatal Error"));
    WriteLine("| Can not chdir to " + ShownName(start));
    ReleaseKommando();
    FreeTrojanSignatures();
    CloseLog();
    ExitWith(6);
  }
  run.StartPath = CurrentDirectory();
  if (run.StartPath.empty()) run.StartPath = "/";

  WriteLine("| Commandline = " + ShownName(k.ParamS()));
  EmptyLine();
  WriteLine(FrameTitle(ShortenPath(ShownName(run.StartPath), 30) + " " + run.ModeText));
  PlainLine(std::string("Settings: Scan all files: ") + Bool(run.ScanAllFiles) +
            "  Delete files: " + Bool(run.DeleteInfected));
  EmptyLine();

  FlushKeys();
  run.StartTime = SecondsOfDay();
  // Elapsed time comes from the monotonic clock, which a change of wall-clock time does not
  // affect.
  double started = MonotonicSeconds();

  // Several of these scans can run in one call. A missing list file is fatal only after the mask
  // scan has already run.
  if (k.HasSwitch("File")) ScanMask(k.SwitchValue("File"));
  if (k.HasSwitch("List")) {
    std::string list = k.SwitchValue("List");
    if (FileExists(list)) {
      ScanListFile(list);
    } else {
      FatalFileError(list);
    }
  }
  if (k.HasDrives()) {
    WriteLine("| Scanning \"" + ShownName(run.StartPath) + "\" for malware and viruses.");
    ScanTree(run.StartPath);
  }

  run.ElapsedTime = MonotonicSeconds() - started;
  // A log that could not take every line is reported before the statistics.
  FlushLog();
  FlushKeys();
  PrintStatistics();
  if (::chdir(run.HomeDir.c_str()) != 0) {
    // Nothing depends on the directory any more; the run is complete.
  }
  // This tests the switch rather than run.LogEnabled, and prefix matching makes "-LogAll" count as
  // "Log" here too.
  if (k.HasSwitch("Log")) {
    LogRaw("\r\n/End of Logfile/\r\n\r\n");
    LogRaw("\n");
    CloseLog();
  }
  FreeTrojanSignatures();
  ReleaseKommando();
  // A report that did not reach its log is no complete run.
  if (LogFailed()) ExitWith(8);
  ExitWith(run.FilesFound >= 1 ? 5 : 0);
}

}  // namespace varnox
