// The line rules of the IRC/batch scanner and its table of known worm phrases.
#include "script/irc_rules.h"

#include <cstddef>
#include <span>

#include "text/char_set.h"
#include "text/table.h"
#include "text/text.h"

namespace varnox {
namespace {

// A phrase that must stand after a position of the line: after 0 means
// anywhere, after 1 means not at the very start, and so on.
struct LinePattern {
  Needle text;
  std::uint8_t after = 0;
};

bool Stands(const IndexedLine& line, const LinePattern& p) { return line.Pos(p.text) > p.after; }
bool Has(const IndexedLine& line, const Needle& text) { return line.Contains(text); }

enum class Target { kName, kSuffix };

// Fires when the first pattern stands and, if given, the second one too.
struct PatternRule {
  LinePattern first;
  LinePattern second;
  Target target;
  std::string_view result;
};

constexpr Target N = Target::kName;
constexpr Target S = Target::kSuffix;

// Each sets the name (or the suffix), replacing what an earlier one set.
constexpr PatternRule kNameRules[] = {
    {{"DCCSEND$NICKSCRIPTINI"}, {}, N, "Mirc"},
    {{"DCCSEND$1$2"}, {}, N, "Mirc"},
    {{"DCCSEND$NICK"}, {"VBS", 10}, N, "Mirc.VBS"},
    {{"DCCSEND$NICK"}, {"HTM", 10}, N, "Mirc.HTML"},
    {{"DCCSEND$NICK$SCRIPT"}, {}, N, "Mirc"},
    {{"DCCSEND$NICKC\\SEXYPHAGE"}, {}, N, "Mirc.Phage"},
    {{"DCCSEND$NICK$MIRCDIR$SCRIPTINI"}, {}, N, "Mirc"},
    {{"DCCSEND$NICK$MIRCDIRSCRIPTINI"}, {}, N, "Mirc"},
    {{"/RUNATTRIBRSCRIPTINI"}, {}, N, "Mirc"},
    {{"ONTEXT!DCCSEND*#/DCCSEND$NICK"}, {}, N, "Pirc.Generic"},
    {{"ON1FILERCVD**/DCCSEND$NICKC\\"}, {}, N, "Mirc.Dropper"},
    {{"DCCSEND$NICKC\\WINDOWS\\"}, {}, N, "Mirc.WinDropper"},
    {{"DCCSEND$NICKC\\WINDOWS\\SETHELL"}, {}, N, "Mirc.Setshell"},
    {{"DCCSEND$NICKC\\MIRC"}, {}, N, "Mirc.MircDropper"},
    {{"IF($ME!=$NICK)/DCCSEND$NICKC\\MIRC\\HOT"}, {}, N, "Mirc.BC-Kipo"},
    {{"/DCCSEND$NICKDIVERSAOINI"}, {}, N, "Mirc.Diversao"},
    {{"SEND$NICKC\\MIRC55TEXE"}, {}, N, "Mirc.Mirc55t"},
    {{"/DCCSEND%TEMP$MIRCDIRSCRIPTINI"}, {}, N, "Mirc.TheWorm"},
    {{"ON1JOIN#IF($LUCKY!=$1999)/DCCSEND"}, {}, N, "Mirc.Lucky"},
    {{"DCCSEND$FILENAME$LONGIP($IP)$SOCK"}, {}, N, "Mirc.Gorum"},
    {{"DCCSEND$NICKFILELOCATION"}, {}, N, "Mirc.Erebus"},
    {{"=CREATEOBJECT(\"SCRIPTINGFILESYSTEMOBJECT\")", 1}, {}, N, "VBS.Hybrid.Generic"},
    {{"ATTRIB%%I\\SCRIPTINI", 1}, {}, N, "Mirc.Pif"},
    {{"IF($LOF($MIRCDIR\\FUNSTUFFMRC)==$"}, {}, N, "Mirc.FunStuff"},
    {{"ON1TEXT*8690*#/PROTECT$NICK"}, {}, S, ".Unable"},
    {{"/DCCSEND$NICK"}, {"HOTXXX"}, N, "Mirc.BC-Kipo"},
    {{"WRITEINI$MIRCDIRSYSTEM\\PROTECTINI%USERADDRESSCHANNELS*", 1}, {}, N, "Mirc.Protector"},
    {{"//RUN$MIRCDIR$"}, {"TEMP2EXE", 1}, N, "Mirc.Mimic"},
    {{"DCCSEND%RUBTEMP$LONGIP", 1}, {}, N, "Mirc.Rub"},
    {{"EVENT1=ONJOIN#/DCCSEND$NICKC\\WINDOWS\\MYPICCOM", 1}, {}, N, "Mirc.MyPic"},
};

// Each sets the suffix, replacing what was there.
constexpr PatternRule kSuffixRules[] = {
    {{"/DCCSEND$NICK$MIRCDIRINCAEXE"}, {}, S, ".Inca"},
    {{"/DCCSEND$NICKBLUFLOODPROT"}, {}, S, ".Bluf"},
    {{"MPROTECTEDBY4BIO2"}, {}, S, ".Protector"},
    {{"ON1TEXT@!FOCUS"}, {}, S, ".Focus"},
    {{"|MSG#EGGS**MESSAGEFROM$NICK$**"}, {}, S, ".Eggs"},
    {{"MIRC32\\CUMWAREEXE|TIMER1"}, {}, S, ".Loa"},
    {{"SEND$NICKSCRIPTINI"}, {"TIMER160ENABLE"}, S, ".Sleeper"},
};

// A line with any of these is key material (taken once per line).
constexpr LinePattern kKeyPatterns[] = {
    {"DCCSEND"},      {"HKEY", 1},      {"CURRENTVERSION"}, {"WINDOWS", 1},
    {"FSERVE"},       {"PROGRA~1", 1},  {"MCAFEE~1", 1},    {"STARTUP", 1},
    {"AUTOEXEC", 1},  {"SOCKSEND"},     {"SOCKOPEN"},       {"SOCKLISTEN"},
    {"SOCKWRITE"},    {"$MIRCDIR", 1},  {"TIMERDCC"},       {"REIZFAKTOR"},
    {"*EXE", 2},      {"ON1TEXT*SCRIPTINI*"}, {"/DCCSEND$1$2", 1}, {"SYSTEM", 1},
};

// Files a worm line sends with DCC whose extension names a generic dropper.
constexpr std::string_view kDropperExtensions[] = {"COM", "EXE", "INI", "SHS", "HTM",
                                                   "ZIP", "XLS", "PHP", "BAT", "SCR"};

struct WormRow {
  Needle pattern;
  std::string_view tag;
};

// The twenty known worms, each phrase with its tag.
constexpr bool WormRowsSound(std::span<const WormRow> rows) {
  for (const WormRow& row : rows)
    if (row.pattern.empty() || row.tag.empty()) return false;
  return rows.size() == 20;
}

// Tested in file order: every row whose phrase a line holds adds its tag.
#define IRC_WORM(pattern, tag) {pattern, tag},
constexpr auto kIrcWormTable = FileOrderTable<WormRow>({
#include "script/irc_worm_table.def"
}, WormRowsSound);
#undef IRC_WORM

void ApplyPatternRules(IrcScanState& s, const IndexedLine& line, const PatternRule* rules,
                       std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const PatternRule& r = rules[i];
    if (!Stands(line, r.first)) continue;
    if (!r.second.text.empty() && !Stands(line, r.second)) continue;
    (r.target == Target::kName ? s.name : s.suffix) = r.result;
  }
}

// Copy of the line from a 1-based position; counts below 1 give nothing.
std::string_view LinePart(const Str255& line, std::ptrdiff_t from, std::ptrdiff_t count) {
  if (count < 1) return {};
  return line.Copy(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

void ApplyScriptRules(IrcScanState& s, const IndexedLine& indexed) {
  const Str255& line = s.line;
  BoundedString<3> ext;
  if (line.size() > 3) ext = line.Copy(line.size() - 2, 3);

  if (s.name.empty() && Has(indexed, "DCCSEND$")) {
    for (std::string_view dropper : kDropperExtensions) {
      if (ext.view() != dropper) continue;
      s.name = Str255("Mirc.Generic.") + ext + "-Dropper";
      AddKeyMaterial(s);
      s.key = Str255(ext) + s.key;
      break;
    }
  }

  if (line.Pos("COPY/Y%0C\\") > 1 || line.Pos("COPY%0C\\") > 1) s.suffix = ".Batch";

  // Positions are signed so that the lengths between them may go negative.
  auto pos = [&line](std::string_view p) { return static_cast<std::ptrdiff_t>(line.Pos(p)); };

  std::ptrdiff_t a = pos("MSG#"), b = pos("HI$IPON$SERVER$");
  if (a > 0 && b > a) AddNameTag(s, CapitalizeStr(LinePart(line, a + 4, b - a - 4)));

  a = pos("ON1TEXT*");
  b = pos("*#");
  if (a > 0 && b > a) {
    std::string_view trigger = LinePart(line, a + 8, b - a - 8);
    if (trigger.size() > 3 && kIrcTriggerWords.find(UpperStr(trigger).view()) != std::string_view::npos)
      AddNameTag(s, CapitalizeStr(trigger));
  }

  a = pos("//MSG");
  b = pos("$SERVERINPORT");
  std::ptrdiff_t c = pos("HI");
  if (a > 0 && c > a && c < b && b > a) AddNameTag(s, CapitalizeStr(LinePart(line, a + 5, c - a - 5)));
}

void Score(IrcScanState& s) { ++s.batch_score; }
void Mark(IrcScanState& s, std::uint16_t mark) { s.batch_marks |= mark; }

// FIND with a quoted text right after it is the search of a batch file
// through its own lines or a victim's; the quoted text names the family.
void ApplyFindRule(IrcScanState& s) {
  Score(s);
  Mark(s, kBatchMarkSearch);
  AddKeyMaterial(s);
  s.key += "f";
  std::size_t quote = s.line.Pos("FIND\"");
  if (quote == 0 || s.batch_marks <= 7) return;
  Score(s);
  s.line.Delete(1, quote + 4);
  std::size_t next = s.line.Pos("\"");
  if (next < 3 || next > 10) return;
  Score(s);
  AddKeyMaterial(s);
  // The first text of three or more characters names the family; a shorter
  // one names nothing and leaves the choice to a later line.
  if (s.batch_tag.empty() && next - 1 > 2)
    s.batch_tag = Str255(".") + CapitalizeStr(s.line.Copy(1, next - 1));
}

// The common batch indicator: score +1 when it scores, its mark, then key
// material. Letters of the key are appended before it (score and marks do not
// touch the key, so the order among those is free).
void Indicator(IrcScanState& s, bool scores, std::uint16_t mark) {
  if (scores) Score(s);
  Mark(s, mark);
  AddKeyMaterial(s);
}

void ApplyBatchRules(IrcScanState& s, const IndexedLine& line) {
  if (Has(line, "DELTREE") || Has(line, "AUTOTEST")) {
    Indicator(s, true, kBatchMarkDamage);
    s.key += "dt";
    s.key += HexStr(s.batch_score, 2);
  }
  if (Has(line, "FORMAT")) {
    Score(s);
    s.key += HexStr(s.batch_marks, 2);  // the marks before this line's
    Indicator(s, false, kBatchMarkDamage);
  }
  if (Has(line, "DEL") || Has(line, "RENMYDOCU~1")) {
    s.key += "d";
    Indicator(s, false, kBatchMarkDamage);
  }
  if (Has(line, "MKDIR")) {
    s.key += "m";
    Indicator(s, false, kBatchMarkDamage);
  }
  if (Has(line, "DEBUG")) Indicator(s, true, kBatchMarkDamage);
  if (Has(line, "ECHORCX") || Has(line, "RUNDLLEXE")) Indicator(s, true, kBatchMarkDamage);
  if (Has(line, "ATTRIB") || Has(line, "REGEDIT")) Indicator(s, true, kBatchMarkDamage);
  if (Has(line, "CTTYCON")) Indicator(s, true, kBatchMarkSystem);
  if (Has(line, "AUTOEXECBAT") || Has(line, "CONFIGSYS")) Indicator(s, false, kBatchMarkSystem);
  if (Has(line, "%WINDIR%")) Indicator(s, false, kBatchMarkSystem);
  if (Has(line, "%WINBOOTDIR%")) Indicator(s, false, kBatchMarkSystem);
  if (Has(line, "%BAT")) Indicator(s, true, kBatchMarkSystem);
  if (Has(line, "COPY%0")) {
    s.key += "c";
    Indicator(s, true, kBatchMarkSystem);
  }
  if (Has(line, "TYPE%0")) Indicator(s, true, kBatchMarkSystem);
  if (Has(line, "EXIST%0")) {
    s.key += "e";
    Indicator(s, true, kBatchMarkSystem);
  }
  if (Has(line, "CALL")) {
    s.key += "l";
    AddKeyMaterial(s);
  }
  if (Has(line, "FIND")) ApplyFindRule(s);
  // From here on the line may have been shortened by the FIND rule.
  if (Has(line, "FOR%%")) Indicator(s, true, kBatchMarkSearch);
  if (Has(line, "(*BAT")) Indicator(s, true, kBatchMarkSearch);
  if (Has(line, "XCOPY")) Indicator(s, true, kBatchMarkSearch);
}

}  // namespace

void AddKeyMaterial(IrcScanState& s) {
  s.key += s.line.Copy(4, 4);
  std::uint32_t sum = 0;
  for (std::size_t i = 1; i <= s.line.size(); ++i) {
    if (i % 5 == 1) sum <<= 2;
    sum += s.line.at(i - 1);
  }
  s.key += HexStr(sum & 0xFFFF, 4);
}

void AddNameTag(IrcScanState& s, std::string_view tag) {
  Str255 letters;
  for (char c : tag)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
  if (letters.size() < 3 || UpperStr(s.suffix).Contains(UpperStr(letters))) return;
  s.suffix += ".";
  s.suffix += letters;
  AddKeyMaterial(s);
}

void ApplyIrcLineRules(IrcScanState& s) {
  if (s.line.empty()) return;  // a blank line matches nothing
  // The FIND rule may shorten the line later on; the set stays valid.
  const IndexedLine line(s.line);

  ApplyPatternRules(s, line, kNameRules, sizeof kNameRules / sizeof kNameRules[0]);
  if (s.name.empty() && (Has(line, "DCCSEND$NICKC\\LINUX\\ETC\\PASSWD") ||
                         Has(line, "DCCSEND$NICKC\\UNIX\\ETC\\PASSWD")))
    s.name = "Mirc.Passwd";

  if (s.batch_marks < kBatchMarkHeader) ApplyScriptRules(s, line);

  for (const LinePattern& p : kKeyPatterns) {
    if (Stands(line, p)) {
      AddKeyMaterial(s);
      break;
    }
  }

  ApplyPatternRules(s, line, kSuffixRules, sizeof kSuffixRules / sizeof kSuffixRules[0]);

  for (const WormRow& row : kIrcWormTable)
    if (Has(line, row.pattern)) AddNameTag(s, row.tag);

  ApplyBatchRules(s, line);
}

std::size_t IrcWormTableRows() { return RowCount(kIrcWormTable); }

}  // namespace varnox
