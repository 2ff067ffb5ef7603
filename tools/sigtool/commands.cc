// The commands of the signature tool.
#include "tools/sigtool/commands.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bytes/byte_file.h"
#include "trojan/table/builtin_table.h"
#include "trojan/trojan.h"
#include "tools/sigtool/ent_build.h"
#include "tools/sigtool/ent_import.h"
#include "tools/sigtool/import.h"
#include "tools/sigtool/key_commands.h"
#include "tools/sigtool/sample_file.h"
#include "tools/sigtool/sig_build.h"
#include "tools/sigtool/sig_source.h"

namespace varnox::sigtool {
namespace {

// Runs the varnox-sig command line. RunSigTool takes the command word, SplitWords sorts the
// remaining words into plain arguments and --name=value options, and one handler per command
// checks them and does the work. build and dump read whole files with ReadFile and pass them
// through the signature or entry-code builders; build writes its result through WriteFile's
// temporary file. trojan and key print what the engines compute for one sample, and import fills
// an option struct and hands it to RunImport or RunEntImport. The handlers shown return kUsage (2)
// for a wrong command line and kFailed (1), with a message on err, when the work fails.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The key-type list is read from KeyCommands() while printing, so the help text names every type
// the key command accepts; the caller picks the stream (err when no arguments were given).
void PrintHelp(std::ostream& out) {
  out << "varnox-sig: makes and reads the signature files of varnox\n"
         "\n"
         "usage:\n"
         "  varnox-sig build [--type=wsm|irc|trj|ent] SOURCE OUTPUT\n"
         "      Writes the signature file OUTPUT from the readable SOURCE.\n"
         "      SOURCE line 1 is free header text, line 2 the version line\n"
         "      (\"Internal DB Version 3.01 # \" and anything after it), then one\n"
         "      record a line: the key, one TAB, the detection name.\n"
         "      The type (which engine reads the file) comes from --type, else from\n"
         "      the OUTPUT name (virscan.trj), else from the SOURCE name (trj.txt).\n"
         "      Keys the engine could never produce are refused:\n"
         "        trj  exactly 64 hex digits 0-9 A-F, the file's first 32 bytes\n"
         "        wsm  keyword trail \"//\" hash trail (\"//\" after the first\n"
         "             character), or a key of 254 bytes or more\n"
         "        irc  the key the worm scanner builds\n"
         "      and every key holds 1 to 255 bytes. Names hold at most 126 bytes\n"
         "      once common letter pairs are packed, and no control bytes 1-29.\n"
         "      The entry-code source (ent.txt, virscan.ent) has its own form: one\n"
         "      record a line, NAME, one TAB, then the 32 bytes at the program's\n"
         "      entry as two hex digits or ?? (any byte) each, one blank apart, at\n"
         "      least 16 of them fixed; lines that are empty or begin with # are\n"
         "      comments, kept in the built file.\n"
         "  varnox-sig dump SIGFILE\n"
         "      Prints SIGFILE in the readable form; dump of a built file gives\n"
         "      its source back byte for byte.\n"
         "  varnox-sig trojan FILE [--name=NAME] [--row=NUMBER]\n"
         "      Prints the trojan engine's search text of FILE, its size, checksum\n"
         "      and fingerprint, a row for trojan/table/builtin_trojans.def and a\n"
         "      record line for signatures/trj.txt.\n"
         "  varnox-sig key TYPE FILE\n"
         "      Prints the search text the engine of TYPE builds for FILE, which is\n"
         "      the key of FILE's record. Types:\n";
  for (const KeyCommand& command : KeyCommands())
    out << "        " << command.type << "  " << command.what << "\n";
  out << "  varnox-sig key ent FILE [--name=NAME]\n"
         "      Prints the record line NAME<TAB>HEX of FILE for signatures/ent.txt:\n"
         "      the bytes the entry-code engine sees, ?? past the file's end.\n"
         "  varnox-sig import SAMPLES MANIFEST --clean=DIR [--wsm=SOURCE] [--irc=SOURCE]\n"
         "                    [--sources=TSV] [--trj=SOURCE] [--min-wsm-left=N] [--min-irc-key=N]\n"
         "                    [--clean-keys=FILE] [--held-out=FILE]\n"
         "                    [--family-prefix=RULE]\n"
         "      Makes records from collected samples. MANIFEST is a TSV whose first\n"
         "      line names the columns path, sha256, extension and (optionally)\n"
         "      label; a path is relative to SAMPLES, the label defaults to the\n"
         "      path's last part. Each sample whose sha256 matches is keyed by the\n"
         "      irc and wsm engines as the scanner would key it under its extension\n"
         "      and named from its label (Email-Worm.VBS.LoveLetter.bb becomes\n"
         "      VBS.LoveLetter.BB). Refused are: wsm keys with fewer than N (8)\n"
         "      characters before \"//\" and irc keys shorter than N (24); keys a\n"
         "      file below DIR also gives, and wsm keys whose partial match names\n"
         "      one; keys that samples of different families share (shared keys\n"
         "      of one family get the family's name). Rewrites the sources\n"
         "      (default signatures/wsm.txt, signatures/irc.txt), keeping their\n"
         "      records that the last import did not write, and the provenance\n"
         "      file (default signatures/sources.tsv), and prints the figures.\n"
         "      A file below DIR that no record names but the heuristic score\n"
         "      would (-heur) gets a record of its key with the informational name\n"
         "      [Clean:FILE], which the scanner does not report.\n"
         "      Several samples of one family whose wsm keys begin alike give a\n"
         "      family record on a prefix of 15 characters or more that no other\n"
         "      family's sample and no clean file reaches; it names an edited copy\n"
         "      \"Family (modified)\". RULE picks among the prefixes that cover the\n"
         "      most samples: shortest (the default), longest, or none.\n"
         "      The report begins with the k-fold held-out coverage: records made\n"
         "      from four fifths of the samples, counted on the fifth; the other\n"
         "      engines see the trojan signatures of --trj (signatures/trj.txt).\n"
         "      --clean-keys=FILE lists every clean file's keys (type, key, path).\n"
         "      --held-out=FILE lists the held-out samples' folds, paths, names\n"
         "      and verdicts (without -heur, with it).\n"
         "  varnox-sig import --ent SAMPLES MANIFEST --src=DIR --clean=DIR --signatures=DIR\n"
         "                    [--ent-source=SOURCE] [--sources=TSV]\n"
         "      Makes entry-code records from assembled DOS samples. MANIFEST is a\n"
         "      TSV naming the columns file, source and sha256 (lines beginning with\n"
         "      # are skipped); file is relative to SAMPLES, source to the --src DIR.\n"
         "      A sample whose sha256 differs is left out. The family comes from\n"
         "      the source's header (\"Created with KIT\", \"NAME virus\"), else from\n"
         "      the file name. Each family's entries are merged into patterns that\n"
         "      wildcard only where its samples differ; refused are patterns with\n"
         "      fewer than 16 fixed bytes, padding or bare jump stubs, patterns that\n"
         "      match another family's sample or a file below --clean. The built-in\n"
         "      verdicts come from the virscan.wsm, .irc and .trj in --signatures.\n"
         "      Rewrites SOURCE (default signatures/ent.txt) and the ent rows of the\n"
         "      provenance file, and prints the held-out figures (5 folds).\n"
         "  varnox-sig help\n"
         "      This text.\n"
         "\n"
         "Exit codes: 0 done, 1 the command failed (a message says why), 2 wrong usage.\n";
}

// Reads the whole file through its stream buffer. It is false only when the file cannot be opened
// or the stream goes bad; an empty file gives an empty string and true, since only the input
// stream is checked.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return !in.bad();
}

// Written beside the target first, so a failed build leaves no half file.
bool WriteFile(const std::string& path, const std::string& bytes) {
  // A leftover path.tmp from an earlier run is truncated and reused.
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // The write and the flush are checked together; on any failure the partial temporary file is
    // removed so neither it nor the target changes.
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // The inner block has already closed the stream, so every byte is out before the rename; until
  // here the target is untouched, and a failed rename also removes the temporary file.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Splits "--name=value" options from the plain words.
struct Words {
  // The words in command-line order, the command word itself excluded.
  std::vector<std::string> plain;
  // Name and value pairs in command-line order; a repeated option appears twice, and each handler
  // decides what that means.
  std::vector<std::pair<std::string, std::string>> options;
};

// Starts at index 1 because args[0] is the command word that RunSigTool has already dispatched on.
Words SplitWords(const std::vector<std::string>& args) {
  Words words;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "--" (size 2) and anything not starting with "--" stays a plain word.
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::size_t eq = a.find('=');
      // "--type=irc" gives ("type", "irc"), "--a=b=c" gives ("a", "b=c"), and "--ent" gives
      // ("ent", "") because npos - 2 still reaches past the end of the word.
      words.options.emplace_back(a.substr(2, eq - 2),
                                 eq == std::string::npos ? std::string() : a.substr(eq + 1));
    } else {
      words.plain.push_back(a);
    }
  }
  return words;
}

// The entry-code files are told by their extension (virscan.ent) or the
// start of their base name (ent.txt).
bool IsEntName(std::string_view path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the base name.
  std::string_view base = path.substr(path.rfind('/') + 1);
  std::size_t dot = base.rfind('.');
  // "virscan.ent" matches by extension, "ent.txt" and a bare "ent" by the part before the first
  // dot, while "entry.txt" matches neither.
  return (dot != std::string_view::npos && base.substr(dot + 1) == "ent") ||
         base.substr(0, base.find('.')) == "ent";
}

// Reads the source, turns it into the file's bytes with make, writes them.
template <typename Make>
int BuildFile(const std::string& source_path, const std::string& output_path, Make make,
              std::ostream& err) {
  std::string text, bytes, error;
  if (!ReadFile(source_path, &text)) {
    err << "varnox-sig build: cannot read " << source_path << "\n";
    return kFailed;
  }
  // make has the form (text, &bytes, &error) and reports false with a message that is prefixed
  // here by the source path; the output is never written when it fails.
  if (!make(text, &bytes, &error)) {
    err << source_path << ": " << error << "\n";
    return kFailed;
  }
  if (!WriteFile(output_path, bytes)) {
    err << "varnox-sig build: cannot write " << output_path << "\n";
    return kFailed;
  }
  return 0;
}

// Entry-code sources have their own line format, so they skip SigSource parsing and go straight to
// BuildEntFile.
int BuildEnt(const std::string& source_path, const std::string& output_path, std::ostream& err) {
  return BuildFile(source_path, output_path, BuildEntFile, err);
}

// Exactly two plain words, SOURCE then OUTPUT; options are checked below.
int Build(const Words& words, std::ostream& err) {
  if (words.plain.size() != 2) {
    err << "usage: varnox-sig build [--type=wsm|irc|trj|ent] SOURCE OUTPUT\n";
    return kUsage;
  }
  const std::string& source_path = words.plain[0];
  const std::string& output_path = words.plain[1];
  // --type=ent is taken here only when it is the sole option; any other mix of options goes
  // through the type loop below.
  if (words.options.size() == 1 && words.options[0].first == "type" &&
      words.options[0].second == "ent")
    return BuildEnt(source_path, output_path, err);
  SigType other;
  // The entry-code guess applies only with no options at all: the output must not name a signature
  // type and must look like an entry-code name, or else the source may, provided the source names
  // no signature type either. For example, "build ent.txt virscan.ent" builds an entry-code file.
  if (words.options.empty() && !SigTypeFromName(output_path, &other) &&
      (IsEntName(output_path) || (!SigTypeFromName(source_path, &other) && IsEntName(source_path))))
    return BuildEnt(source_path, output_path, err);
  SigType type;
  bool typed = false;
  // Every option must be --type with a value ParseSigType accepts; when --type is given twice, the
  // later one wins.
  for (const auto& [name, value] : words.options) {
    if (name != "type" || !ParseSigType(value, &type)) {
      err << "varnox-sig build: unknown option --" << name << " (only --type=wsm|irc|trj|ent)\n";
      return kUsage;
    }
    typed = true;
  }
  // Without --type, the output name decides first and the source name second, so "build wsm.txt
  // virscan.trj" builds a trj file.
  if (!typed && !SigTypeFromName(output_path, &type) && !SigTypeFromName(source_path, &type)) {
    err << "varnox-sig build: cannot tell from " << output_path << " or " << source_path
        << " which engine reads the file; give --type=wsm, --type=irc or --type=trj\n";
    return kUsage;
  }
  // The lambda parses the readable source first and builds only from a parsed SigSource; either
  // step stops the chain with its message in error.
  return BuildFile(
      source_path, output_path,
      [type](std::string_view text, std::string* bytes, std::string* error) {
        SigSource source;
        return ParseSigSource(text, &source, error) && BuildSigFile(source, type, bytes, error);
      },
      err);
}

// Takes exactly one plain word and no options.
int Dump(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.plain.size() != 1 || !words.options.empty()) {
    err << "usage: varnox-sig dump SIGFILE\n";
    return kUsage;
  }
  std::string bytes, error;
  SigSource source;
  if (!ReadFile(words.plain[0], &bytes)) {
    err << "varnox-sig dump: cannot read " << words.plain[0] << "\n";
    return kFailed;
  }
  // A file counts as entry-code when its name says so or when its content starts with the
  // entry-code header line, so a renamed virscan.ent still dumps in its own form.
  if (IsEntName(words.plain[0]) || bytes.starts_with(std::string(kEntHeader) + "\n")) {
    std::string text;
    if (!DumpEntFile(bytes, &text, &error)) {
      err << words.plain[0] << ": " << error << "\n";
      return kFailed;
    }
    out << text;
    return 0;
  }
  // Anything else is read as a signature file, and WriteSigSource turns it back into the readable
  // source.
  if (!DumpSigFile(bytes, &source, &error)) {
    err << words.plain[0] << ": " << error << "\n";
    return kFailed;
  }
  out << WriteSigSource(source);
  return 0;
}

// One past the highest row number in the built-in trojan table, or 1 if the table is empty, so a
// new row by default never reuses a number.
std::int32_t NextRowNumber() {
  std::int32_t highest = 0;
  for (const TrojanRow& row : kBuiltinTrojans)
    if (row.number > highest) highest = row.number;
  return highest + 1;
}

int Trojan(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.plain.size() != 1) {
    err << "usage: varnox-sig trojan FILE [--name=NAME] [--row=NUMBER]\n";
    return kUsage;
  }
  // The placeholder name and row number are printed when no --name or --row is given.
  std::string name = "Name.Here";
  std::int32_t number = NextRowNumber();
  for (const auto& [option, value] : words.options) {
    if (option == "name") {
      name = value;
    } else if (option == "row" && !value.empty() &&
               value.find_first_not_of("0123456789") == std::string::npos && value.size() < 10) {
      number = std::stoi(value);
    } else {
      err << "varnox-sig trojan: unknown option --" << option << " (--name=NAME, --row=NUMBER)\n";
      return kUsage;
    }
  }
  // The name is checked before the file is read, so a bad name is a usage error even for a file
  // that would fail. Tab, newline and CR would break the printed trj record line, where the name
  // follows a TAB and ends the line.
  if (name.empty() || name.size() > 60 || name.find_first_of("\"\\\t\n\r") != std::string::npos) {
    err << "varnox-sig trojan: a table name holds 1 to 60 characters, no quote, backslash or "
           "control character\n";
    return kUsage;
  }
  TrojanFacts facts;
  std::string error;
  // ReadTrojanFacts supplies the search text, size, checksum and fingerprint; its error, such as a
  // file too short, fails the command with code 1.
  if (!ReadTrojanFacts(words.plain[0], &facts, &error)) {
    err << "varnox-sig trojan: " << error << "\n";
    return kFailed;
  }
  char numbers[64];
  out << "search text: " << facts.search_text.view() << "\n";
  out << "size:        " << facts.size << "\n";
  std::snprintf(numbers, sizeof numbers, "0x%08X", facts.checksum);
  out << "checksum:    " << numbers << "  (CRC, generator 0xDEBB20E3)\n";
  std::snprintf(numbers, sizeof numbers, "0x%08X", facts.fingerprint);
  out << "fingerprint: " << numbers << "\n";
  ByteFile file;
  // The file is opened again as a ByteFile because TrojanLookup reads it through that interface;
  // an empty result means no built-in row matched.
  if (!OpenForRead(&file, words.plain[0])) {
    err << "varnox-sig trojan: cannot read " << words.plain[0] << "\n";
    return kFailed;
  }
  Str255 known = TrojanLookup(file, facts.size, facts.fingerprint);
  out << "built-in:    " << (known.empty() ? std::string("no row matches") : known.str()) << "\n";
  out << "table row:   " << TrojanTableRow(facts, number, name) << "\n";
  out << "trj record:  " << facts.search_text.view() << "\t" << name << "\n";
  return 0;
}

int Key(const Words& words, std::ostream& out, std::ostream& err) {
  // A command is looked up only when there are exactly two plain words, TYPE and FILE; otherwise
  // command stays null and the call ends in the usage message.
  const KeyCommand* command = words.plain.size() == 2 ? FindKeyCommand(words.plain[0]) : nullptr;
  // The entry-code key is printed as a whole record line, with its name.
  const bool ent = command != nullptr && command->type == "ent";
  std::string name = "Name.Here";
  bool usage = command == nullptr;
  for (const auto& [option, value] : words.options) {
    // --name is accepted only for the ent type and only when it is nonempty and holds no tab,
    // newline or CR, since it is printed before the TAB of a record line. Every other option turns
    // the call into a usage error.
    if (ent && option == "name" && !value.empty() && value.find_first_of("\t\n\r") == std::string::npos)
      name = value;
    else
      usage = true;
  }
  if (usage) {
    err << "usage: varnox-sig key TYPE FILE, TYPE one of:";
    for (const KeyCommand& c : KeyCommands()) err << " " << c.type;
    err << "\n";
    return kUsage;
  }
  // The refusal is checked before any key is built: a nonempty refusal means the engine never
  // examines this file, and nothing is printed on out.
  std::string refusal = command->refusal(words.plain[1]);
  if (!refusal.empty()) {
    err << "varnox-sig key " << command->type << ": no key for " << words.plain[1] << ": "
        << refusal << "\n";
    return kFailed;
  }
  // An empty search text means the file gave the engine nothing to key on, and the command fails
  // rather than printing an empty key.
  Str255 text = command->search_text(words.plain[1]);
  if (text.empty()) {
    err << "varnox-sig key " << command->type << ": no search text for " << words.plain[1]
        << " (unreadable, too short, or nothing the engine keys on)\n";
    return kFailed;
  }
  // Only the entry-code key is prefixed with the name and a TAB, which makes a complete
  // signatures/ent.txt line.
  if (ent) out << name << "\t";
  out << text.view() << "\n";
  return 0;
}

// Accepts 1 to 3 decimal digits, 0 to 999, so stoi cannot overflow; an empty value, a sign or a
// fourth digit is refused.
bool ParseCount(const std::string& text, std::size_t* count) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *count = static_cast<std::size_t>(std::stoi(text));
  return true;
}

// import --ent: the entry-code records of assembled DOS samples.
int ImportEnt(const Words& words, std::ostream& out, std::ostream& err) {
  // The plain words are SAMPLES and MANIFEST; the three directories below have no defaults and
  // must all be given.
  EntImportOptions options;
  bool usage = words.plain.size() != 2;
  for (const auto& [name, value] : words.options) {
    // --ent only selected this path, so it is skipped here instead of being counted as an unknown
    // option.
    if (name == "ent") continue;
    if (name == "clean") options.clean = value;
    else if (name == "src") options.src = value;
    else if (name == "signatures") options.signatures = value;
    else if (name == "ent-source") options.ent_source = value;
    else if (name == "sources") options.sources = value;
    else usage = true;
  }
  if (usage || options.clean.empty() || options.src.empty() || options.signatures.empty()) {
    err << "usage: varnox-sig import --ent SAMPLES MANIFEST --src=DIR --clean=DIR "
           "--signatures=DIR [--ent-source=SOURCE] [--sources=TSV]\n";
    return kUsage;
  }
  options.samples = words.plain[0];
  options.manifest = words.plain[1];
  return RunEntImport(options, out, err);
}

int Import(const Words& words, std::ostream& out, std::ostream& err) {
  // --ent diverts to the entry-code import wherever it stands among the options.
  for (const auto& option : words.options)
    if (option.first == "ent") return ImportEnt(words, out, err);
  ImportOptions options;
  bool usage = words.plain.size() != 2;
  for (const auto& [name, value] : words.options) {
    if (name == "clean") options.clean = value;
    else if (name == "wsm") options.wsm_source = value;
    else if (name == "irc") options.irc_source = value;
    else if (name == "sources") options.sources = value;
    else if (name == "trj") options.trj_source = value;
    else if (name == "clean-keys") options.clean_keys = value;
    else if (name == "held-out") options.held_out = value;
    else if (name == "min-wsm-left") usage = usage || !ParseCount(value, &options.min_wsm_left);
    else if (name == "min-irc-key") usage = usage || !ParseCount(value, &options.min_irc_key);
    else if (name == "family-prefix" && value == "shortest") options.family_prefix = FamilyPrefix::kShortest;
    else if (name == "family-prefix" && value == "longest") options.family_prefix = FamilyPrefix::kLongest;
    else if (name == "family-prefix" && value == "none") options.family_prefix = FamilyPrefix::kNone;
    else usage = true;
  }
  // --clean is the only option without a default; the sample and manifest paths come from the
  // plain words.
  if (usage || options.clean.empty()) {
    err << "usage: varnox-sig import SAMPLES MANIFEST --clean=DIR [--wsm=SOURCE] [--irc=SOURCE] "
           "[--sources=TSV] [--trj=SOURCE] [--min-wsm-left=N] [--min-irc-key=N] [--clean-keys=FILE] "
           "[--held-out=FILE] [--family-prefix=shortest|longest|none]\n";
    return kUsage;
  }
  options.samples = words.plain[0];
  options.manifest = words.plain[1];
  return RunImport(options, out, err);
}

}  // namespace

int RunSigTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // help is recognised before the words are split, so "help" followed by anything still prints the
  // help. With no arguments the help goes to err with exit code 2; when asked for, it goes to out
  // with code 0.
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    PrintHelp(args.empty() ? err : out);
    return args.empty() ? kUsage : 0;
  }
  // Every command gets the same split words; the handlers check the counts of plain words and
  // options themselves.
  Words words = SplitWords(args);
  const std::string& command = args[0];
  if (command == "build") return Build(words, err);
  if (command == "dump") return Dump(words, out, err);
  if (command == "trojan") return Trojan(words, out, err);
  if (command == "key") return Key(words, out, err);
  if (command == "import") return Import(words, out, err);
  err << "varnox-sig: unknown command " << command << "; see varnox-sig --help\n";
  return kUsage;
}

}  // namespace varnox::sigtool
