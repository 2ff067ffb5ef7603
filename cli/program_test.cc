// The whole program, run as a user runs it: on a pipe and on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "dos/table_rows.h"
#include "text/text.h"
#include "testing/test_support.h"
#include "script/irc_rules.h"
#include "sigfiles/ent_signatures.h"
#include "sigfiles/sig_test_support.h"
#include "sigfiles/sigdb.h"
#include "trojan/table/builtin_table.h"

namespace varnox {
namespace {

using testing::PtySession;
using testing::ReadFile;
using testing::RunOptions;
using testing::TempDir;

// Every run starts with this whole line, so a change to the title text breaks each test that looks
// for it.
const char kBanner[] =
    "----=[ Varnox/Linux32 6.13-767 - Virus, Malware & Worm Detector ]=------------";

RunOptions In(const TempDir& dir) {
  RunOptions o;
  o.cwd = dir.path();
  o.unset = {"varnox", "NO_COLOR"};
  return o;
}

// The records of a signature file beside the program under test.
std::size_t ShippedRecords(const char* name) {
  // Looks beside the built program. A missing file counts as 0 records instead of failing here, so
  // the usage test asserts the IRC count separately.
  std::filesystem::path file = std::filesystem::path(VARNOX_BINARY).parent_path() / name;
  if (!std::filesystem::exists(file)) return 0;
  return SigDatabase(ReadFile(file.string())).records().size();
}

// The entry-code file has its own format, so its records are counted by the entry-signature
// parser, not by SigDatabase.
std::size_t ShippedEntRecords() {
  std::filesystem::path file = std::filesystem::path(VARNOX_BINARY).parent_path() / "virscan.ent";
  if (!std::filesystem::exists(file)) return 0;
  return ParseEntSignatures(ReadFile(file.string())).records.size();
}

// FormatNum pads on the left with spaces, and these are cut off so the count fits inside the usage
// text: a padded "   12" becomes "12".
std::string Num(std::size_t n) {
  std::string s = FormatNum(static_cast<std::int64_t>(n)).str();
  return s.substr(s.find_first_not_of(' '));
}

// Four argument sets all end on the usage screen with exit 7: none at all, a lone switch, -help
// with a path, and a bare word. The IRC line adds the built-in worm table rows to the file's
// records. The trojan line shows the file's records and the built-in count as "a+b".
TEST(Program, UsageScreenEndsWithSeven) {
  TempDir dir;
  const std::string irc = " - Generic mIRC, pIRC Dropper+Worms detection (" +
                          Num(ShippedRecords("virscan.irc") + IrcWormTableRows()) +
                          " variants)\n";
  const std::string wsm = " - VBS, HTML, WBT, JS and Corel script detection (" +
                          Num(ShippedRecords("virscan.wsm")) + " variants)\n";
  const std::string trj = " - Dropper, Trojans, Backdoors, Malware etc. (" +
                          Num(ShippedRecords("virscan.trj")) + "+" + Num(kBuiltinTrojanCount) +
                          " variants)\n";
  const std::string ent = " - DOS file viruses by their entry code (" + Num(ShippedEntRecords()) +
                          " variants)\n";
  // Without this, the IRC expectation would pass while comparing against "(0 variants)".
  ASSERT_GT(ShippedRecords("virscan.irc"), 0u);
  for (auto args : {std::vector<std::string>{}, {"-del"}, {"-help", "/tmp"}, {"foo"}}) {
    testing::RunResult r = testing::Run(args, In(dir));
    EXPECT_EQ(r.exit_code, 7);
    // rfind with start 0 is a prefix check: the output must begin with a newline, the banner and a
    // newline.
    EXPECT_EQ(r.out.rfind(std::string("\n") + kBanner + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n-list=listfile     Reads the ASCII file \"listfile\" and scans each "
                         "file from it\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(irc), std::string::npos) << irc << r.out;
    EXPECT_NE(r.out.find(wsm), std::string::npos) << wsm;
    EXPECT_NE(r.out.find(trj), std::string::npos) << trj;
    EXPECT_NE(r.out.find(ent), std::string::npos) << ent;
  }
}

// The program's own entry-code file: its records are counted on the usage
// screen, and a corrupt one ends the start-up with exit 4 as the trojan
// file's does.
TEST(Program, EntryCodeFileIsCountedAndACorruptOneEndsWithFour) {
  // The program is copied alone with the three signature files, and PATH points nowhere, so the
  // varnox.ent written below is the one found beside the copy.
  TempDir dir;
  std::filesystem::copy_file(VARNOX_BINARY, dir / "varnox");
  const std::filesystem::path build = std::filesystem::path(VARNOX_BINARY).parent_path();
  for (const char* name : {"virscan.wsm", "virscan.irc", "virscan.trj"})
    if (std::filesystem::exists(build / name)) std::filesystem::copy_file(build / name, dir / name);
  RunOptions o = In(dir);
  o.program = dir / "varnox";
  o.env = {"PATH=/nonexistent", "PWD=" + dir.path()};
  const std::string head = std::string(kEntHeader) + "\n" + std::string(kSigVersion) + "\n";
  std::string records;
  // Three well-formed records of 32 hex bytes each, one byte value per record: r = 1 gives "B1 B1
  // ... B1" 32 times, then its encoded name line.
  for (int r = 0; r < 3; ++r) {
    std::string hex;
    for (int i = 0; i < 32; ++i) hex += (i ? " " : "") + std::string(1, "ABC"[r]) + "1";
    records += hex + "\n" + testing_support::EncodedName("Crafted." + std::to_string(r)) + "\n";
  }
  dir.Write("varnox.ent", head + records);
  ::chmod((dir / "varnox.ent").c_str(), 0644);
  // With no arguments the run stops at the usage screen, which already counts the three records.
  testing::RunResult r = testing::Run({}, o);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_NE(r.out.find(" - DOS file viruses by their entry code (3 variants)\n"), std::string::npos)
      << r.out;

  // A cut record: a wildcard token and only three bytes. The fatal report quotes this hex line
  // back under the upper-case file name.
  dir.Write("varnox.ent", head + "4D 5A ??\n" + testing_support::EncodedName("Cut") + "\n");
  ::chmod((dir / "varnox.ent").c_str(), 0644);
  // With a path the run goes past the usage screen into start-up, where the corrupt file ends it
  // with exit 4.
  r = testing::Run({dir.path()}, o);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.out.find("Entry-Init: Corrupted signature file VIRSCAN.ENT! String:\n4D 5A ??\n"),
            std::string::npos)
      << r.out;
  // An empty one is corrupt too; none at all is no record.
  dir.Write("varnox.ent", "");
  EXPECT_EQ(testing::Run({dir.path()}, o).exit_code, 4);
  std::filesystem::remove(dir / "varnox.ent");
  // With no entry-code file the start-up goes on, whatever else the exit code turns out to be.
  EXPECT_NE(testing::Run({dir.path()}, o).exit_code, 4);
}

// The usage screen written to a pipe must carry no colour or cursor sequences.
TEST(Program, PipedOutputHoldsNoEscapeBytes) {
  TempDir dir;
  testing::RunResult r = testing::Run({}, In(dir));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// A file mask on the command line takes precedence over -help, so the program scans instead of
// showing usage.
TEST(Program, MaskOrListSkipsTheUsageScreen) {
  TempDir dir;
  testing::RunResult r = testing::Run({"-help", "-file=*.exe"}, In(dir));
  EXPECT_EQ(r.out.find("Usage and parameters"), std::string::npos);
  EXPECT_NE(r.exit_code, 7);
}

// The log's directory does not exist. The fatal frame carries "Aborting", and the message repeats
// the full path as given.
TEST(Program, UnopenableLogEndsWithEight) {
  TempDir dir;
  testing::RunResult r = testing::Run({"/tmp", "-log=" + dir.path() + "/no/such/dir/x.log"}, In(dir));
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_NE(r.out.find("----=[ Fatal Error - Aborting ]=-"), std::string::npos);
  EXPECT_NE(r.out.find("File: " + dir.path() +
                       "/no/such/dir/x.log not found or access denied! Please fix any errors!\n"),
            std::string::npos);
}

// A directory named as the log is refused like a missing one.
TEST(Program, LogThatIsADirectoryOrForbiddenEndsWithEight) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  dir.Mkdir("logdir");
  EXPECT_EQ(testing::Run({target, "-log=" + dir.path() + "/logdir"}, In(dir)).exit_code, 8);
  // Another user's log that may not be appended to is left as it was.
  std::string log = dir.Write("theirs.log", "kept\n");
  // Run as another user, so the file is there but cannot be opened for appending.
  RunOptions nobody = In(dir);
  nobody.as_nobody = true;
  EXPECT_EQ(testing::Run({target, "-log=" + log}, nobody).exit_code, 8);
  EXPECT_EQ(ReadFile(log), "kept\n");
}

// No signature files sit beside the copy and PATH finds nothing, so start-up fails. The message
// names virscan.wsm.
TEST(Program, MissingSignatureFileEndsWithEight) {
  TempDir dir;
  std::filesystem::copy_file(VARNOX_BINARY, dir / "varnox");
  RunOptions o = In(dir);
  o.program = dir / "varnox";
  o.env = {"PATH=/nonexistent", "PWD=" + dir.path()};
  testing::RunResult r = testing::Run({"/tmp"}, o);
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_NE(r.out.find("File: virscan.wsm not found or access denied! Please fix any errors!"),
            std::string::npos);
}

// A start directory that cannot be entered ends with exit 6 under a frame without "Aborting".
TEST(Program, UnenterableStartDirectoryEndsWithSix) {
  TempDir dir;
  testing::RunResult r = testing::Run({dir / "missing"}, In(dir));
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_NE(r.out.find("----=[ Fatal Error ]=-"), std::string::npos);
  EXPECT_NE(r.out.find("\n| Can not chdir to " + dir.path() + "/missing\n"), std::string::npos);
}

// An empty directory scanned with -log: every line, on the console and in the log.
TEST(Program, EmptyDirectoryRunWritesExactlyTheseLines) {
  TempDir dir;
  std::string target = dir.Mkdir("empty");
  testing::RunResult r = testing::Run({target, "-log"}, In(dir));
  EXPECT_EQ(r.exit_code, 0);
  // The scan time is whatever the machine took; its form is checked, not its value.
  auto mask_time = [](std::string text) {
    // Only the shape of the CPU time is kept. Every digit is replaced so the console and log can
    // be compared exactly.
    return std::regex_replace(text, std::regex("needed \\.+   [0-9][0-9]:[0-9][0-9]\\.[0-9][0-9]  hh"),
                              "needed .....................   00:00.00  hh");
  };
  r.out = mask_time(r.out);
  std::string build = VARNOX_BUILD_DIR;
  // Pads with dashes to 78 columns, or cuts a longer one: "----=[ Statistics ]=-" is 21 characters
  // and gets 57 dashes.
  auto frame = [](std::string title) {
    std::string s = "----=[ " + title + " ]=-";
    s.resize(78, '-');
    return s;
  };
  // ShortenPath(StartPath, 30) + the mode text.
  std::string shown_start = target.size() <= 30 ? target : target.substr(0, 3) + ".." +
                                                             target.substr(target.size() - 25);
  std::string common_head = std::string(kBanner) + "\n" +
      "Made by the Varnox developers - free scanner for DOS, script and trojan malware\n";
  std::string paths;
  for (auto [label, ext] : {std::pair{"VBS/WSM", "wsm"}, {"BAT/IRC", "irc"}}) {
    std::string p = build + "/virscan." + ext;
    // The same shortening at 50: 3 characters, "..", and the last 45.
    if (p.size() > 50) p = p.substr(0, 3) + ".." + p.substr(p.size() - 45);
    paths += std::string("| Path to ") + label + " signs = " + p + "\n";
  }
  std::string trj = build + "/virscan.trj";
  if (trj.size() > 50) trj = trj.substr(0, 3) + ".." + trj.substr(trj.size() - 45);
  std::string sig_lines = paths + "| Path to Trojans signs = " + trj + "\n";
  // The line is taken from the output and then checked against the table's true row count, so the
  // expectation follows the table instead of a constant.
  std::size_t heur = r.out.find("| Heuristic signs used  = ");
  ASSERT_NE(heur, std::string::npos) << r.out;
  std::string heur_line = r.out.substr(heur, r.out.find('\n', heur) - heur + 1);
  // The true count of the built-in table rows, not a constant.
  EXPECT_EQ(heur_line, "| Heuristic signs used  = " +
                           FormatNum(static_cast<std::int64_t>(BuiltinHeuristicRows())).str() + "\n");
  // Guards against an empty or unloaded table making the line above trivially true.
  EXPECT_GT(BuiltinHeuristicRows(), 100u);
  std::string stats =
      "| Files checked ............................          0    0 MB\n"
      "| Suspicious files .........................          0         (0.0%)\n"
      "| Files cleaned/killed .....................          0         (0.0%)\n"
      "| Scanning time needed .....................   00:00.00  hh:mm:ss (CPU)\n";
  // The console layout: blank lines around sections, the Settings line, and the scan target
  // shortened in the frame but whole in the Commandline and Scanning lines.
  std::string console = "\n" + common_head + "\n" + sig_lines + heur_line +
      "| Commandline = " + target + " -log\n\n" +
      frame(shown_start + " (IRC, HTML/VBS/Scripts & Executables)") + "\n" +
      "Settings: Scan all files: FALSE  Delete files: FALSE\n\n" +
      "| Scanning \"" + target + "\" for malware and viruses.\n" +
      "\n" + frame("Statistics") + "\n\n" + stats + "\n" +
      frame("Scanning finished! Have a virus free time!") + "\n";
  EXPECT_EQ(r.out, console);

  std::string log = mask_time(ReadFile(dir / "varnox.log"));
  std::size_t started = log.find("| Varnox Scanning Log, started: ");
  ASSERT_NE(started, std::string::npos);
  std::string started_line = log.substr(started, log.find('\n', started) - started + 1);
  // Only the length is compared with a sample line of the same form, since its timestamp differs
  // per run.
  EXPECT_EQ(started_line.size(), std::string("| Varnox Scanning Log, started: 05.03.2008, 14:07:38\n").size());
  // The log differs from the console: no blank separator lines, no Settings line, a "started"
  // line, and a CRLF trailer after the final frame.
  std::string expected_log = "\n" + common_head + sig_lines + heur_line + started_line +
      "| Commandline = " + target + " -log\n" +
      frame(shown_start + " (IRC, HTML/VBS/Scripts & Executables)") + "\n" +
      "| Scanning \"" + target + "\" for malware and viruses.\n" + frame("Statistics") + "\n" +
      stats + frame("Scanning finished! Have a virus free time!") + "\n" +
      "\r\n/End of Logfile/\r\n\r\n\n";
  EXPECT_EQ(log, expected_log);

  // A second run appends; -logdel starts afresh. The second run may start in
  // a later second and take longer.
  testing::Run({target, "-log"}, In(dir));
  auto mask_start = [](std::string text) {
    return std::regex_replace(text, std::regex("started: [0-9.]+, [0-9:]+"), "started: -");
  };
  // The appended run repeats the log without its leading newline. Both start stamps are masked
  // because the second run may begin in another second.
  EXPECT_EQ(mask_start(mask_time(ReadFile(dir / "varnox.log"))), mask_start(log + log.substr(1)));
  testing::Run({target, "-logdel"}, In(dir));
  // -logdel empties the file first, so it holds one run whose Commandline reads "-logdel" instead
  // of "-log".
  EXPECT_EQ(ReadFile(dir / "varnox.log").size(), log.size() + 3);  // "-logdel" is 3 longer
}

TEST(Program, NamedLogAndEmptyLogValue) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  // An empty value falls back to the default varnox.log.
  testing::Run({target, "-log="}, In(dir));
  EXPECT_TRUE(std::filesystem::exists(dir / "varnox.log"));
  // The switch name matches in any case, and a value with a space stays one file name.
  testing::Run({target, "-LOG=My Log.txt"}, In(dir));  // one argument, one name
  EXPECT_TRUE(std::filesystem::exists(dir / "My Log.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "My"));
}

TEST(Program, DefaultParametersFromTheEnvironment) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  RunOptions o = In(dir);
  // The environment's parameters are placed before the command-line ones in the Commandline line.
  // -debug adds the FirstPath/Home line.
  o.env = {"varnox=-all -debug"};
  testing::RunResult r = testing::Run({target}, o);
  EXPECT_NE(r.out.find("| Commandline = -all -debug " + target + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Settings: Scan all files: TRUE  Delete files: FALSE\n"), std::string::npos);
  EXPECT_NE(r.out.find("| FirstPath = " + target + " Home = " + dir.path() + "\n"),
            std::string::npos);
}

TEST(Program, OddParametersNeverCrash) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  // Cases: a 5000-byte argument, stray quotes, blank arguments, 9 non-text bytes with an embedded
  // -ALL, bare dashes and switches missing their values, and a 3001-character switch.
  std::vector<std::vector<std::string>> cases = {
      {target, std::string(5000, 'x')},
      {target, "\"", "\"\"", "-\"log\""},
      {target, "", "   ", "\t"},
      {target, std::string("\xff\xfe\x80\x81 -ALL\xe4", 9)},
      {target, "-", "--", "-=", "-:", "-log:", "-file", "-list"},
      {"-" + std::string(3000, 'l')},
  };
  for (const auto& args : cases) {
    testing::RunResult r = testing::Run(args, In(dir));
    // Each odd case may scan, show usage or fail start-up, but never crash, and always prints the
    // banner.
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 7 || r.exit_code == 8) << r.exit_code;
    EXPECT_NE(r.out.find(kBanner), std::string::npos);
  }
  // Nothing but the log ("-log:" asks for the default one) may be written.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().filename() == "t" || entry.path().filename() == "varnox.log")
        << entry.path();
}

// The switch is given in mixed case through the environment. It ends with exit 1 before the normal
// banner appears.
TEST(Program, HiddenSwitchEndsWithOneBeforeAnyBanner) {
  TempDir dir;
  RunOptions o = In(dir);
  o.env = {"varnox=-CrAcK"};
  testing::RunResult r = testing::Run({"/tmp"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("Varnox/Linux32"), std::string::npos);
  EXPECT_NE(r.out.find("----=[ Quenby ruleZ u dudeZ! But not bad 4 ya' :-) ]=-"), std::string::npos);
  EXPECT_NE(r.out.find("\nEntering the secret area ...\n"), std::string::npos);
}

// On a terminal: colours, clearing, and the terminal settings given back.
TEST(ProgramOnTerminal, ColoursOnlyWithoutNoColor) {
  // On a pseudo-terminal without NO_COLOR, the statistics carry colour sequences and the
  // line-clearing sequence "\x1b[K".
  TempDir dir;
  std::string target = dir.Mkdir("t");
  PtySession colour({target}, In(dir));
  EXPECT_EQ(colour.Wait(), 0);
  // "|" light blue, " " cyan, letters light grey.
  EXPECT_NE(colour.out().find("\x1b[0;94m|\x1b[0;36m \x1b[0mFiles"), std::string::npos)
      << colour.out();
  EXPECT_NE(colour.out().find("\x1b[K"), std::string::npos);

  RunOptions plain = In(dir);
  plain.env = {"NO_COLOR=1"};
  // With NO_COLOR set, no colour sequence is written, and the plain text is still there.
  PtySession mono({target}, plain);
  EXPECT_EQ(mono.Wait(), 0);
  EXPECT_EQ(mono.out().find("\x1b[0"), std::string::npos);
  EXPECT_NE(mono.out().find("| Files checked"), std::string::npos);
}

TEST(ProgramOnTerminal, FrameFollowsTheTerminalWidth) {
  TempDir dir;
  RunOptions o = In(dir);
  o.env = {"NO_COLOR=1"};
  // A 40-column terminal makes the frame 38 characters, two less than the width. The pty turns
  // each newline into CRLF.
  PtySession narrow({}, o, 40);
  EXPECT_EQ(narrow.Wait(), 7);
  std::string frame = "----=[ Usage and parameters ]=-";
  frame.resize(38, '-');
  EXPECT_NE(narrow.out().find(frame + "\r\n"), std::string::npos) << narrow.out();
}

TEST(ProgramOnTerminal, CursorMidLineGetsALineBreak) {
  TempDir dir;
  RunOptions o = In(dir);
  o.env = {"NO_COLOR=1"};
  PtySession s({}, o);
  // The program asks for the cursor position and waits for the reply. Row 3, column 17 is
  // mid-line, so an extra CRLF comes before the banner.
  ASSERT_TRUE(s.ReadUntil("\x1b[6n"));
  s.Send("\x1b[3;17R");
  EXPECT_EQ(s.Wait(), 7);
  EXPECT_NE(s.out().find("\x1b[6n\r\n\r\n----=[ Varnox"), std::string::npos) << s.out();

  PtySession at_start({}, o);
  ASSERT_TRUE(at_start.ReadUntil("\x1b[6n"));
  // At column 1 only the one CRLF precedes the banner.
  at_start.Send("\x1b[3;1R");
  EXPECT_EQ(at_start.Wait(), 7);
  EXPECT_NE(at_start.out().find("\x1b[6n\r\n----=[ Varnox"), std::string::npos);
}

TEST(ProgramOnTerminal, SettingsRestoredAfterTermination) {
  TempDir dir;
  RunOptions o = In(dir);
  o.env = {"varnox=-hacker"};  // the hidden sequence pauses long enough to be stopped
  for (int sig : {SIGTERM, SIGINT}) {
    PtySession s({"/tmp"}, o);
    ASSERT_TRUE(s.ReadUntil("\x1b[6n"));
    // Answering the position query lets the program go on to the hidden sequence.
    s.Send("\x1b[1;1R");
    // Wait for key mode (no echo) to be on, then stop the program.
    bool raw = false;
    // Polls up to 100 times at 20 ms, about two seconds, for echo to go off, showing key mode is
    // active before the signal arrives.
    for (int i = 0; i < 100 && !raw; ++i) {
      raw = (s.Settings().c_lflag & ECHO) == 0;
      if (!raw) ::usleep(20000);
    }
    ASSERT_TRUE(raw);
    if (sig == SIGINT) {
      s.Send("\x03");  // Ctrl-C from the keyboard
    } else {
      ::kill(s.pid(), sig);
    }
    // Exit 128 plus the signal number means the process died by that signal, and echo and
    // canonical mode must still be back on.
    EXPECT_EQ(s.Wait(), 128 + sig);
    struct termios t = s.Settings();
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    EXPECT_NE(t.c_lflag & ICANON, 0u);
  }
}

TEST(ProgramOnTerminal, SettingsRestoredWhenThePipeOfTheReportCloses) {
  // varnox / | head: the keyboard is the terminal, the report a pipe that
  // its reader closed.
  TempDir dir;
  std::string target = dir.Mkdir("t");
  // Two thousand files make the report larger than a pipe buffer, so a write is bound to meet the
  // closed reader.
  for (int i = 0; i < 2000; ++i) dir.Write("t/f" + std::to_string(i), "x");  // over a buffer full
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  RunOptions o = In(dir);
  o.stdout_fd = pipe_fds[1];
  PtySession s({target}, o);
  ::close(pipe_fds[1]);
  EXPECT_EQ(s.Wait(), 128 + SIGPIPE);
  EXPECT_NE(s.Settings().c_lflag & ECHO, 0u);
  EXPECT_NE(s.Settings().c_lflag & ICANON, 0u);
}

// The normal end also hands the terminal back with echo and canonical mode on.
TEST(ProgramOnTerminal, SettingsRestoredAfterANormalEnd) {
  TempDir dir;
  std::string target = dir.Mkdir("t");
  PtySession s({target}, In(dir));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_NE(s.Settings().c_lflag & ECHO, 0u);
  EXPECT_NE(s.Settings().c_lflag & ICANON, 0u);
}

}  // namespace
}  // namespace varnox
