// The curation of assembled DOS samples into entry-code records: families
// from the sources' headers, one pattern per family where its samples allow,
// the refusal rules, and the held-out measure against the built-in rows.
#include "tools/sigtool/ent_import.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "scanner/file_scanner.h"
#include "sigfiles/signature_set.h"
#include "tools/sigtool/ent_build.h"
#include "tools/sigtool/folds.h"
#include "tools/sigtool/sha256.h"
#include "tools/sigtool/text_files.h"

namespace varnox::sigtool {
namespace {

namespace fs = std::filesystem;

// Only so many lines of a source are its header.
constexpr std::size_t kHeaderLines = 40;

// Words that describe a virus rather than name it.
const std::set<std::string> kCommonWords = {
    "a",         "an",         "another",   "any",       "appending", "basic",    "boot",
    "com",       "companion",  "cool",      "demo",      "direct",    "dos",      "each",
    "encrypted", "encrypting", "every",     "example",   "exe",       "file",     "first",
    "generic",   "his",        "its",       "lame",      "memory",    "mini",     "mutation",
    "my",        "nasty",      "new",       "no",        "non-resident", "one",   "our",
    "overwriting", "parasitic", "polymorphic", "prepending", "real",   "resident", "sample",
    "sector",    "simple",     "small",     "some",      "spawning",  "stealth",  "stupid",
    "test",      "that",       "the",       "this",      "tiny-ish",  "trivial",  "tsr",
    "which",     "your"};

// Lowercases byte by byte, going through unsigned char so that bytes above 0x7F never reach
// std::tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words of text joined by "_", each cut to letters, digits and "-".
std::string NameOfWords(const std::string& text) {
  // Splits on whitespace, keeps only letters, digits and '-' in each word, and joins what remains
  // with '_'. For example, "Nowhere Man's Virus" gives "Nowhere_Mans_Virus", because the
  // apostrophe is dropped. Empty text gives an empty name.
  std::string name, word;
  std::istringstream in(text);
  while (in >> word) {
    std::string kept;
    for (char c : word)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') kept += c;
    while (!kept.empty() && kept.back() == '-') kept.pop_back();
    if (kept.empty()) continue;
    if (!name.empty()) name += '_';
    name += kept;
  }
  return name;
}

// The comment or title text of a header line; false for a line of code.
bool HeaderText(const std::string& line, std::string* text) {
  // regex_match must cover the whole line, so "title" or "subttl" (any case) counts only as the
  // line's first word after spaces. The text after it becomes the header text.
  static const std::regex kTitle(R"(^\s*(?:title|subttl)\s+(.*)$)", std::regex::icase);
  std::size_t first = line.find_first_not_of(" \t");
  // Only a line whose first non-blank character is ';' is a comment line. "mov ax, 1 ; Zeppelin
  // virus" starts with code and gives false, so a trailing comment never names a family.
  if (first != std::string::npos && line[first] == ';') {
    *text = line.substr(first + 1);
    return true;
  }
  std::smatch m;
  if (std::regex_match(line, m, kTitle)) {
    *text = m[1];
    return true;
  }
  return false;
}

// Why a pattern's fixed bytes say too little: fewer than 16, or, past a
// leading jump or call, fewer than four different byte values or fewer than
// eight bytes that are no padding (00, 90, CC, FF): a stub, not code.
std::string PatternProblem(const EntPattern& p) {
  // This count covers every position, the leading jump or call included. The later checks look
  // only past it.
  std::size_t fixed = p.FixedCount();
  if (fixed < kMinEntFixedBytes)
    return "only " + std::to_string(fixed) + " fixed bytes, fewer than " +
           std::to_string(kMinEntFixedBytes);
  std::size_t from = 0;
  bool jump = false;
  // A fixed EB (short jump) skips two bytes, and a fixed E8 or E9 (near call or jump) skips three.
  // The two tests exclude each other because they need different first bytes.
  if (p.mask[0] != 0 && p.bytes[0] == 0xEB) from = 2, jump = true;
  if (p.mask[0] != 0 && (p.bytes[0] == 0xE8 || p.bytes[0] == 0xE9)) from = 3, jump = true;
  std::set<std::uint8_t> values;
  std::size_t code = 0;
  // Only fixed positions count: wildcards add neither a distinct value nor a code byte.
  for (std::size_t i = from; i < kEntPatternSize; ++i) {
    if (p.mask[i] == 0) continue;
    values.insert(p.bytes[i]);
    std::uint8_t b = p.bytes[i];
    if (b != 0x00 && b != 0x90 && b != 0xCC && b != 0xFF) ++code;
  }
  // Example: E9 12 34 followed by 29 zero bytes has one distinct value past the jump, so it is a
  // bare jump. Eleven 90s, then EB 18 30 25 CD 20, then more 90s has seven values but only six
  // non-padding bytes, so it is padding.
  if (values.size() < 4 || code < 8)
    return jump ? "a bare jump or call followed by padding" : "padding, not code";
  return std::string();
}

// A position stays fixed only where both patterns fix it with the same byte. Anywhere else, both
// its byte and its mask become 0. Two 32-byte entries that differ at positions 5 and 20 merge to
// 30 fixed bytes.
EntPattern Merge(const EntPattern& a, const EntPattern& b) {
  EntPattern m = a;
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    if (a.mask[i] == 0 || b.mask[i] == 0 || a.bytes[i] != b.bytes[i]) m.bytes[i] = m.mask[i] = 0;
  }
  return m;
}

// The built-in verdicts: the program's engines with the given signature
// files and no entry-code file.
class BuiltinScan {
 public:
  // Copies the three non-entry signature files into a fresh temporary folder. Since no virscan.ent
  // is there at first, the verdicts come from the built-in rows alone. Fails on the first file
  // that cannot be copied.
  bool Open(const std::string& signatures, std::string* error) {
    char pattern[] = "/tmp/varnox-ent-import-XXXXXX";
    // mkdtemp rewrites the X's in place. dir_ is set only after it succeeds, so the destructor
    // removes only a folder this object made, even when a later copy fails.
    if (::mkdtemp(pattern) == nullptr) {
      *error = "cannot make a temporary folder";
      return false;
    }
    dir_ = pattern;
    for (const char* name : {"virscan.wsm", "virscan.irc", "virscan.trj"}) {
      std::error_code ec;
      fs::copy_file(fs::path(signatures) / name, fs::path(dir_) / name, ec);
      if (ec) {
        *error = "cannot copy " + (fs::path(signatures) / name).string() + ": " + ec.message();
        return false;
      }
      // The error code from setting 0644 is not checked. Reload then rejects the folder if the
      // load reports an untrusted path.
      fs::permissions(fs::path(dir_) / name, fs::perms(0644), ec);
    }
    return Reload(error);
  }
  // Loads the folder again, with an entry-code file when one is written.
  bool Reload(std::string* error) {
    // Any untrusted path, any trojan status other than kOk, or any entry-file status other than
    // kOk makes the whole folder unusable.
    SignatureSet::LoadResult r = set_.Load(SignatureSet::Search{"", {dir_}});
    if (!r.untrusted_path.empty() || r.trojans != SignatureSet::TrojanStatus::kOk ||
        r.entry != EntLoadStatus::kOk) {
      *error = "the signature files in " + dir_ + " cannot be used";
      return false;
    }
    return true;
  }
  // Writes the built bytes as virscan.ent beside the copied files and reloads, so later verdicts
  // include the entry-code records.
  bool WriteEnt(const std::string& bytes, std::string* error) {
    std::string path = dir_ + "/virscan.ent";
    if (!WriteText(path, bytes)) {
      *error = "cannot write " + path;
      return false;
    }
    std::error_code ec;
    fs::permissions(path, fs::perms(0644), ec);
    return Reload(error);
  }
  // The verdict under the switches.
  ScanVerdict Verdict(const std::string& path, bool all, bool heuristics) {
    // Archives are not unpacked, so a verdict reflects only the file's own bytes under the two
    // chosen switches.
    Options options;
    options.unpack = false;
    options.scan_all = all;
    options.heuristics = heuristics;
    FileScanner scanner(options, set_);
    std::error_code ec;
    // A file whose size cannot be read gets a default ScanVerdict rather than a scan.
    std::int64_t size = static_cast<std::int64_t>(fs::file_size(path, ec));
    if (ec) return ScanVerdict();
    return scanner.Scan(path, size);
  }
  std::string Text(const std::string& path, bool all, bool heuristics) {
    return Verdict(path, all, heuristics).text.str();
  }
  // Removes the temporary folder and everything in it. Errors are ignored.
  ~BuiltinScan() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
  SignatureSet set_;
};

// One decimal place. For example, 3 of 8 gives "37.5%". A zero whole gives "0.0%" rather than a
// division by zero.
std::string Percent(std::size_t part, std::size_t whole) {
  if (whole == 0) return "0.0%";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace

std::string EntFamilyFromSource(std::string_view source) {
  // The lazy name group stops before an optional version tail (" v1.00", " version 2"), a " - ..."
  // tail, or trailing spaces. For example, "Created with Nowhere Man's Virus Creation Laboratory
  // v1.00" captures "Nowhere Man's Virus Creation Laboratory".
  static const std::regex kKit(R"((?:created with|generated by)\s+(.+?)(?:\s+v(?:ersion)?\s*[0-9].*|\s+-\s.*|\s*)$)",
                               std::regex::icase);
  // Captures the word before "virus". The lookahead rejects "virus creation", "virus kit", "virus
  // writer" and similar, so "generic virus writer stuff" gives no match.
  static const std::regex kVirus(
      R"(([A-Za-z0-9][A-Za-z0-9_'.\-]*)\s+virus\b(?!\s+(?:creation|construction|kit|generator|writer|lab)))",
      std::regex::icase);
  std::string text(source);
  std::vector<std::string> lines = Lines(text);
  // A name below line kHeaderLines is never seen. A source of 40 empty lines followed by "; the
  // Late virus" gives an empty family.
  if (lines.size() > kHeaderLines) lines.resize(kHeaderLines);
  for (const std::string& line : lines) {
    std::string header;
    if (!HeaderText(line, &header)) continue;
    // A name stands near the start of its line; the matcher recurses per
    // character, so a long comment line is cut first.
    if (header.size() > 255) header.resize(255);
    std::smatch m;
    // On each line, a creation-kit name wins over any "X virus" on the same line. A kit name
    // shorter than two characters is ignored, and the search moves on.
    if (std::regex_search(header, m, kKit)) {
      std::string kit = NameOfWords(m[1]);
      if (kit.size() >= 2) return kit;
    }
    for (std::sregex_iterator it(header.begin(), header.end(), kVirus), end; it != end; ++it) {
      std::string word = (*it)[1];
      while (!word.empty() && (word.back() == '.' || word.back() == '\'')) word.pop_back();
      if (word.size() >= 2 && word.substr(word.size() - 2) == "'s") word.resize(word.size() - 2);
      std::string name = NameOfWords(word);
      // Names shorter than three characters, or found in kCommonWords (case-insensitively), are
      // skipped, and the next match on the line is tried. "This virus" and "a boot virus"
      // therefore name nothing.
      if (name.size() < 3 || kCommonWords.count(Lower(name)) != 0) continue;
      // The name must start with an upper-case letter or a digit. "V-345 - a mutation of the V-845
      // virus" gives "V-845".
      if (!std::isupper(static_cast<unsigned char>(name[0])) &&
          !std::isdigit(static_cast<unsigned char>(name[0])))
        continue;
      return name;
    }
  }
  return std::string();
}

std::string EntFamilyFromFile(std::string_view file) {
  // With no '/', rfind returns npos and npos + 1 wraps to 0, so the whole name is kept.
  std::string base(file.substr(file.rfind('/') + 1));
  std::string lower = Lower(base);
  // The extension test is case-insensitive ("100%-1.EXE"), but the resize cuts the original-case
  // name.
  if (lower.ends_with(".com") || lower.ends_with(".exe")) base.resize(base.size() - 4);
  constexpr std::string_view kPrefix = "Virus.MSDOS.Unknown.";
  if (std::string_view(base).starts_with(kPrefix)) base = base.substr(kPrefix.size());
  // A variant mark at the end goes, so that the variants of one collection
  // name share a family: "-b", or digits with at most one letter after
  // them ("bjec-3", "cannab2", "tiny-154"), when three letters remain.
  static const std::regex kVariant(R"(^(.*?)(?:-[A-Za-z]|[-_]?[0-9]+[A-Za-z]?)$)");
  std::smatch m;
  // The stem is lazy, so the shortest stem that leaves a variant mark is taken. "bjec-3" gives
  // "bjec", "cannab2" gives "cannab", and "viol-b" gives "viol". "violb" has no mark and stays as
  // it is.
  if (std::regex_match(base, m, kVariant)) {
    std::string stem = m[1];
    std::size_t letters = static_cast<std::size_t>(
        std::count_if(stem.begin(), stem.end(), [](unsigned char c) { return std::isalpha(c); }));
    // The cut happens only when the stem keeps three letters or more. "100%-1" has none, and
    // "gc1575a" would leave "gc", so both stay whole.
    if (letters >= 3) base = stem;
  }
  return base;
}

std::string EntEntryProblem(const EntryBytes& entry) {
  // Fewer than 16 delivered bytes is refused before the pattern checks. Otherwise the undelivered
  // positions are wildcards in PatternOf's pattern, and PatternProblem judges what is left.
  if (entry.delivered < kMinEntFixedBytes)
    return "only " + std::to_string(entry.delivered) + " bytes lie at the entry";
  return PatternProblem(PatternOf(entry));
}

EntMade MakeEntRecords(const std::vector<EntSample>& samples, const std::vector<bool>& use,
                       const std::vector<std::pair<std::string, EntryBytes>>& clean) {
  EntMade made;
  // An empty use vector means every sample. Unreadable samples are never used, whatever use says.
  auto used = [&](std::size_t i) { return (use.empty() || use[i]) && samples[i].readable; };
  // std::map orders families by name, so the records and refusals come out in family-name order
  // rather than manifest order.
  std::map<std::string, std::vector<std::size_t>> families;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!used(i)) continue;
    std::string problem = EntEntryProblem(samples[i].entry);
    if (!problem.empty()) {
      made.refusals.push_back(samples[i].file + " (" + samples[i].family + "): " + problem);
      continue;
    }
    // Only samples that pass EntEntryProblem join a family. A refused sample still counts against
    // other families in the checks below.
    families[samples[i].family].push_back(i);
  }
  for (const auto& [family, members] : families) {
    // Each sample joins the first pattern of its family that keeps enough
    // fixed bytes with it; the positions where they differ become wildcards.
    std::vector<EntPattern> patterns;
    std::vector<std::vector<std::size_t>> groups;
    // Grouping is first-fit in manifest order. A sample joins the earliest group whose merged
    // pattern still passes PatternProblem; otherwise it starts a new group with all of its
    // delivered bytes fixed. The order of the samples can change the groups.
    for (std::size_t i : members) {
      EntPattern own = PatternOf(samples[i].entry);
      bool joined = false;
      for (std::size_t g = 0; g < patterns.size() && !joined; ++g) {
        EntPattern merged = Merge(patterns[g], own);
        // A merge that would leave too few fixed bytes, or only padding, is dropped, and the group
        // keeps its earlier pattern.
        if (!PatternProblem(merged).empty()) continue;
        patterns[g] = merged;
        groups[g].push_back(i);
        joined = true;
      }
      if (!joined) {
        patterns.push_back(own);
        groups.push_back({i});
      }
    }
    for (std::size_t g = 0; g < patterns.size(); ++g) {
      const EntPattern& p = patterns[g];
      std::string refusal;
      // A pattern is refused on its first match against any used sample of another family,
      // including samples refused above for their own entry.
      for (std::size_t j = 0; j < samples.size() && refusal.empty(); ++j) {
        if (!used(j) || samples[j].family == family) continue;
        if (EntMatches(p, samples[j].entry.bytes, samples[j].entry.delivered))
          refusal = "matches " + samples[j].file + " of the family " + samples[j].family;
      }
      // Any match on a clean file's entry refuses the pattern. The clean files are checked only
      // when no other family matched.
      for (std::size_t c = 0; c < clean.size() && refusal.empty(); ++c) {
        if (EntMatches(p, clean[c].second.bytes, clean[c].second.delivered))
          refusal = "matches the clean file " + clean[c].first;
      }
      if (!refusal.empty()) {
        made.refusals.push_back(family + " " + EntHex(p) + ": " + refusal);
        continue;
      }
      // records and members stay parallel: members[r] lists the sample indices merged into
      // records[r].
      made.records.push_back({family, p});
      made.members.push_back(groups[g]);
    }
  }
  return made;
}

std::string MergeEntProvenance(const std::string& existing, std::vector<std::string> ent_rows) {
  // All data rows sorted under the header, as the script import sorts them,
  // so that the two imports, run in either order, leave the same file.
  std::vector<std::string> rows;
  // Each new row gets its line end here so that it compares with the kept lines, which get one
  // below.
  for (std::string& row : ent_rows) rows.push_back(std::move(row) + "\n");
  std::sort(rows.begin(), rows.end());
  // Duplicates are removed only among the new rows, before the kept rows are added.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::string header = "name\ttype\tsha256\tpath\n";
  bool first = true;
  for (const std::string& line : Lines(existing)) {
    // The first line of existing is taken as the header, whatever it holds. An empty existing
    // keeps the default header.
    if (first) {
      first = false;
      header = line + "\n";
      continue;
    }
    std::vector<std::string> fields = SplitTabs(line);
    // Empty lines and every earlier "ent" row are dropped, so the new rows replace the old
    // entry-code provenance. All other rows are kept.
    if (line.empty() || (fields.size() >= 2 && fields[1] == "ent")) continue;
    rows.push_back(line + "\n");
  }
  // This second sort places the kept rows among the new ones. For example, "Acid" < "BAT.Beta" <
  // "Tiny" < "VBS.Alpha" by byte order.
  std::sort(rows.begin(), rows.end());
  std::string text = header;
  for (const std::string& row : rows) text += row;
  return text;
}

int RunEntImport(const EntImportOptions& options, std::ostream& out, std::ostream& err) {
  std::string text;
  // The manifest is tab-separated. Its first kept line names the columns, which may come in any
  // order.
  if (!ReadText(options.manifest, &text)) {
    err << "varnox-sig import: cannot read " << options.manifest << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  // Empty lines and lines starting with '#' are left out before the header is chosen.
  for (std::string& line : Lines(text))
    if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
  std::vector<std::string> header = lines.empty() ? std::vector<std::string>() : SplitTabs(lines[0]);
  // The column's index in the header, or -1 when the header does not name it.
  auto column = [&](std::string_view name) {
    auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  const int file_col = column("file"), source_col = column("source"), sha_col = column("sha256");
  if (file_col < 0 || source_col < 0 || sha_col < 0) {
    err << options.manifest << ": the first line must name the columns file, source and sha256\n";
    return 1;
  }

  // The samples whose bytes are those the manifest names.
  std::vector<EntSample> samples;
  std::size_t mismatched = 0, from_header = 0;
  // The line number in the message counts only the kept lines.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = SplitTabs(lines[i]);
    if (static_cast<int>(fields.size()) <= std::max({file_col, source_col, sha_col})) {
      err << options.manifest << ": line " << i + 1 << " has too few columns\n";
      return 1;
    }
    EntSample s;
    s.file = fields[file_col];
    s.source = fields[source_col];
    s.sha256 = fields[sha_col];
    std::string path = options.samples + "/" + s.file, sha;
    // When the file cannot be hashed, sha stays empty and the sample is reported as missing. A
    // differing hash is reported as such. Neither kind of sample is kept, and both count in
    // mismatched.
    if (!Sha256OfFile(path, &sha) || sha != s.sha256) {
      out << "left out: " << s.file << ": " << (sha.empty() ? "missing" : "sha256 differs") << "\n";
      ++mismatched;
      continue;
    }
    std::string source_text;
    // The source's header is tried first, and from_header counts its successes. If it names
    // nothing or cannot be read, the family comes from the sample's file name.
    if (ReadText(options.src + "/" + s.source, &source_text)) s.family = EntFamilyFromSource(source_text);
    if (!s.family.empty()) ++from_header;
    if (s.family.empty()) s.family = EntFamilyFromFile(s.file);
    std::string reason;
    // Unreadable samples are still kept. They count in the totals and family counts, but
    // MakeEntRecords and the held-out match skip them.
    s.readable = ReadEntryBytes(path, &s.entry, &reason);
    if (!s.readable) out << "left out: " << s.file << ": " << reason << "\n";
    samples.push_back(std::move(s));
  }

  std::vector<std::pair<std::string, EntryBytes>> clean;
  // Clean files whose entry cannot be read, as ReadEntryBytes defines it, are dropped, so they are
  // never compared.
  for (const std::string& path : FilesBelow(options.clean)) {
    EntryBytes entry;
    std::string reason;
    if (ReadEntryBytes(path, &entry, &reason)) clean.emplace_back(path, entry);
  }

  BuiltinScan scan;
  std::string error;
  if (!scan.Open(options.signatures, &error)) {
    err << "varnox-sig import: " << error << "\n";
    return 1;
  }
  // Named by the built-in rows; or left without any verdict, so that the
  // entry-code records are asked.
  std::vector<bool> builtin(samples.size()), reached(samples.size());
  // builtin marks a finding that is not a note. reached marks a file with no verdict text and
  // nothing left unexamined, and only such files are offered to the records in the measure below.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ScanVerdict v = scan.Verdict(options.samples + "/" + samples[i].file, false, false);
    builtin[i] = v.IsFinding() && !v.IsNote();
    reached[i] = v.text.empty() && v.not_examined == 0;
  }

  // The held-out measure: records from the other folds, counted on this one.
  std::size_t total = 0, named_builtin = 0, named_with = 0;
  // In each fold, the records are made without that fold's samples and then tried on them. Samples
  // with the same source share a fold, so no source helps name itself.
  for (int k = 0; k < kFolds; ++k) {
    std::vector<bool> use(samples.size());
    // A sample is held out in the fold FoldOf gives its source, and used in every other fold.
    for (std::size_t i = 0; i < samples.size(); ++i) use[i] = FoldOf(samples[i].source) != k;
    EntSignatures index(MakeEntRecords(samples, use, clean).records);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (use[i]) continue;
      ++total;
      // Files the built-in rows name count for both measures, whether or not a record would also
      // name them.
      if (builtin[i]) {
        ++named_builtin;
        ++named_with;
      } else if (auto name = reached[i] && samples[i].readable
                                 ? index.Match(samples[i].entry.bytes, samples[i].entry.delivered)
                                 : std::nullopt) {
        // Only a sample no built-in row named, that the scanner reached with no verdict, and that
        // is readable is counted as named here.
        out << "held out, named by a record: " << samples[i].file << " as " << *name << "\n";
        ++named_with;
      }
    }
  }

  // The shipped records come from every sample, not from a fold.
  EntMade made = MakeEntRecords(samples, {}, clean);
  for (const std::string& refusal : made.refusals) out << "refused: " << refusal << "\n";

  // The comment lines go first, and the records follow in MakeEntRecords order.
  std::string source =
      "# Varnox entry-code signatures: NAME<TAB>the 32 bytes at a DOS program's entry (?? for "
      "any byte)\n"
      "# Made by varnox-sig import --ent from the DOS reference samples; see README.\n";
  for (const EntRecord& r : made.records) source += EntSourceLine(r);
  std::string built;
  // BuildEntFile rejects any record line it cannot store. Nothing has been written to the outputs
  // yet when this fails.
  if (!BuildEntFile(source, &built, &error)) {
    err << "varnox-sig import: " << error << "\n";
    return 1;
  }

  // The shipped file against the clean corpus, through the scanner with
  // each set of switches: what it names there beyond the built-in rows.
  std::vector<std::string> before[3];
  // Default, scan_all (-all) and heuristics (-heur), in the order the summary names them.
  const bool switches[3][2] = {{false, false}, {true, false}, {false, true}};
  // Verdict texts with no entry-code file loaded, recorded before WriteEnt changes the folder.
  for (int s = 0; s < 3; ++s)
    for (const auto& [path, entry] : clean)
      before[s].push_back(scan.Text(path, switches[s][0], switches[s][1]));
  // After this, the same scans run with the built records loaded.
  if (!scan.WriteEnt(built, &error)) {
    err << "varnox-sig import: " << error << "\n";
    return 1;
  }
  std::size_t false_alarms = 0;
  // Any change in a clean file's verdict text counts as a false alarm. One file can count up to
  // three times, once for each set of switches.
  for (int s = 0; s < 3; ++s)
    for (std::size_t c = 0; c < clean.size(); ++c)
      if (scan.Text(clean[c].first, switches[s][0], switches[s][1]) != before[s][c]) {
        out << "false alarm: " << clean[c].first << "\n";
        ++false_alarms;
      }

  std::string provenance_text;
  // The result is not checked: a missing provenance file reads as empty text, and
  // MergeEntProvenance then supplies the default header.
  ReadText(options.sources, &provenance_text);
  std::vector<std::string> rows;
  // One provenance row for each member sample of each record, so rows.size() is the number of
  // samples behind the records.
  for (std::size_t r = 0; r < made.records.size(); ++r)
    for (std::size_t i : made.members[r])
      rows.push_back(made.records[r].name + "\tent\t" + samples[i].sha256 + "\t" +
                     samples[i].source);
  const std::string provenance = MergeEntProvenance(provenance_text, rows);
  // The entry-code source and the provenance file are both written only after every check above
  // has succeeded.
  if (!WriteText(options.ent_source, source) || !WriteText(options.sources, provenance)) {
    err << "varnox-sig import: cannot write " << options.ent_source << " or " << options.sources
        << "\n";
    return 1;
  }

  std::set<std::string> families;
  // This counts families over every kept sample, unreadable ones included.
  for (const EntSample& s : samples) families.insert(s.family);
  out << "samples: " << samples.size() << " (" << mismatched << " left out: missing or sha256 "
      << "differs), families: " << families.size() << " (" << from_header
      << " samples named by their source's header)\n";
  out << "records: " << made.records.size() << " from " << rows.size() << " samples, "
      << made.refusals.size() << " refused\n";
  out << "held-out named (" << kFolds << " folds): " << named_with << "/" << total << " = "
      << Percent(named_with, total) << " with the records, " << named_builtin << "/" << total
      << " = " << Percent(named_builtin, total) << " by the built-in rows alone\n";
  out << "clean files: " << clean.size() << ", named by the records (default, -all, -heur): "
      << false_alarms << "\n";
  return 0;
}

}  // namespace varnox::sigtool
