// The curation of collected samples into wsm and irc records: keys from the
// scanner's own engines, names from the collection's labels, family records
// on the keyword trails a family shares, the rules that refuse keys ordinary
// files would also produce, and the held-out measure of what they name.
#include "tools/sigtool/import.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scanner/file_scanner.h"
#include "scanner/options.h"
#include "sigfiles/signature_set.h"
#include "text/text.h"
#include "script/irc_scanner.h"
#include "script/script_engine.h"
#include "script/script_scanner.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"
#include "tools/sigtool/folds.h"
#include "tools/sigtool/sample_names.h"
#include "tools/sigtool/sha256.h"
#include "tools/sigtool/text_files.h"
#include "tools/sigtool/sig_build.h"
#include "tools/sigtool/sig_source.h"

namespace varnox::sigtool {
namespace {

namespace fs = std::filesystem;

// The two engines in the order the scanner runs them on a script file: the
// IRC/batch scanner first, the VBS/HTML/JS scanner only when that one names
// nothing.
enum Engine : int { kIrc = 0, kWsm = 1 };
constexpr const char* kEngineName[] = {"irc", "wsm"};

// The script engines see a file only from this size on.
constexpr std::uintmax_t kMinScriptSize = 41;

// A lookup that names nothing: what the IRC rules name on their own.
class NoNames : public SignatureLookup {
 public:
  Str255 Name(std::string_view, std::string_view, std::uint64_t, std::uint16_t, bool) override {
    return Str255();
  }
};

// What the engines make of one file.
struct FileKeys {
  bool rules_named = false;  // the IRC rules name it without any record
  bool has[2] = {false, false};
  std::string key[2];
  // What the lookups are given besides the key.
  bool irc_scanned = false;
  IrcScanState irc;
  std::uint16_t wsm_score = 0;
  std::uint64_t wsm_size = 0;
};

FileKeys KeysOf(const std::string& path) {
  FileKeys keys;
  if (ScanIrcPath(path, keys.irc)) {
    keys.irc_scanned = true;
    NoNames none;
    if (!IrcVerdict(keys.irc, none).empty()) {
      keys.rules_named = true;
      return keys;  // the VBS/HTML/JS scanner never runs on it
    }
    if (!keys.irc.key.empty()) {
      keys.has[kIrc] = true;
      keys.key[kIrc] = keys.irc.key.str();
    }
  }
  ScriptScan scan;
  if (!ScanScriptPath(path, &scan)) return keys;
  Str255 text = ScriptSearchKey(scan);
  if (WsmSearchTextUsable(text.view())) {
    keys.has[kWsm] = true;
    keys.key[kWsm] = text.str();
    keys.wsm_score = scan.score;
    keys.wsm_size = scan.file_size;
  }
  return keys;
}

// The lookups of the scanner, answered from built signature files; with
// records_only the heuristic name is never given, whatever the engine asks.
class BuiltNames : public SignatureLookup {
 public:
  BuiltNames(const SigDatabase& irc, const SigDatabase& wsm, bool records_only)
      : irc_(irc), wsm_(wsm), records_only_(records_only) {}
  Str255 Name(std::string_view extension, std::string_view search_text, std::uint64_t size,
              std::uint16_t score, bool heuristics) override {
    bool wsm = extension == "wsm";
    return LookupSigName(wsm ? wsm_ : irc_, wsm, search_text, static_cast<std::int64_t>(size),
                         score, heuristics && !records_only_)
        .name;
  }

 private:
  const SigDatabase& irc_;
  const SigDatabase& wsm_;
  bool records_only_;
};

// The script engines' verdict on a keyed file, as the scanner reaches it:
// the IRC/batch scanner first, the VBS/HTML/JS scanner when that names
// nothing. *by is the engine whose lookup gave the name.
std::string VerdictOf(const FileKeys& keys, SignatureLookup& names, bool heuristics, Engine* by) {
  if (keys.irc_scanned) {
    *by = kIrc;
    Str255 name = IrcVerdict(keys.irc, names);
    if (!name.empty() || keys.rules_named) return name.str();
  }
  *by = kWsm;
  if (!keys.has[kWsm]) return std::string();
  return names.Name("wsm", keys.key[kWsm], keys.wsm_size, keys.wsm_score, heuristics).str();
}

// What built signature files name: the records alone, the default run (the
// IRC/batch lookup always allows the heuristic name), and a run with -heur.
struct Verdicts {
  std::string records, plain, heur;
  Engine heur_by = kWsm;  // the engine whose lookup gave heur
};

class BuiltVerdicts {
 public:
  BuiltVerdicts(const std::string& irc_bytes, const std::string& wsm_bytes)
      : irc_(irc_bytes), wsm_(wsm_bytes) {}
  Verdicts Of(const FileKeys& keys) const {
    BuiltNames names(irc_, wsm_, false), records_only(irc_, wsm_, true);
    Verdicts v;
    Engine by;
    v.records = VerdictOf(keys, records_only, false, &by);
    v.plain = VerdictOf(keys, names, false, &by);
    v.heur = VerdictOf(keys, names, true, &v.heur_by);
    return v;
  }

 private:
  SigDatabase irc_, wsm_;
};

// The informational name of a record that keeps a clean file from being
// named by the heuristic score.
std::string CleanRecordName(const std::string& path) {
  std::string name = "[Clean:" + fs::path(path).filename().string() + "]";
  std::string line, problem;
  if (!EncodeSigName(name, &line, &problem)) name = "[Clean]";
  return name;
}

struct Sample {
  std::string path;  // in the collection
  std::string sha256;
  std::string extension;
  std::string type;  // the collection's top folder
  std::string name;  // empty when the label gives none
  bool training = true;  // records may be made from it (false: held out)
  bool examined = false;
  // The engines that need no script record (the trojan table and file, the
  // DOS entry code) name it: without -heur, with it.
  bool other_engines[2] = {false, false};
  FileKeys keys;
  int chosen = -1;   // candidate that names it, or -1
  std::string why;   // why it got no record
};

struct Candidate {
  Engine engine;
  std::string key;
  std::vector<std::size_t> samples;
  std::string name;
  std::string refusal;  // empty while it stands
};

bool ReadManifest(const ImportOptions& options, std::vector<Sample>* samples, std::ostream& err) {
  std::string text;
  if (!ReadText(options.manifest, &text)) {
    err << "varnox-sig import: cannot read " << options.manifest << "\n";
    return false;
  }
  std::vector<std::string> lines = Lines(text);
  if (lines.empty()) {
    err << options.manifest << ": empty manifest\n";
    return false;
  }
  std::vector<std::string> header = SplitTabs(lines[0]);
  auto column = [&](std::string_view name) {
    auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  int path = column("path"), sha = column("sha256"), ext = column("extension"),
      label = column("label");
  if (path < 0 || sha < 0 || ext < 0) {
    err << options.manifest << ": the first line must name the columns path, sha256 and "
        << "extension (and label, else the path's last part is the label)\n";
    return false;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::vector<std::string> fields = SplitTabs(lines[i]);
    int needed = std::max({path, sha, ext, label});
    if (static_cast<int>(fields.size()) <= needed) {
      err << options.manifest << ": line " << i + 1 << " has too few columns\n";
      return false;
    }
    Sample sample;
    sample.path = fields[path];
    sample.sha256 = fields[sha];
    sample.extension = fields[ext];
    sample.type = sample.path.substr(0, sample.path.find('/'));
    std::string label_text =
        label >= 0 ? fields[label] : sample.path.substr(sample.path.rfind('/') + 1);
    sample.name = NameFromLabel(label_text);
    std::string line, problem;
    if (!sample.name.empty() && !EncodeSigName(sample.name, &line, &problem)) sample.name.clear();
    samples->push_back(std::move(sample));
  }
  return true;
}

// The wsm part before "//" (the whole key when it has none).
std::size_t LeftLength(const std::string& key) {
  std::size_t p = key.find("//", 1);
  return p == std::string::npos ? key.size() : p;
}

std::string GenericProblem(const ImportOptions& options, Engine engine, const std::string& key) {
  if (engine == kWsm && LeftLength(key) < options.min_wsm_left)
    return "generic: its part before \"//\" has fewer than " +
           std::to_string(options.min_wsm_left) + " characters";
  if (engine == kIrc && key.size() < options.min_irc_key)
    return "generic: shorter than " + std::to_string(options.min_irc_key) + " characters";
  return std::string();
}

// The records of an existing source that the last import did not write.
bool KeptRecords(const std::string& source_path, const std::set<std::string>& imported_names,
                 SigSource* kept, std::ostream& err) {
  std::string text, error;
  if (!ReadText(source_path, &text) || !ParseSigSource(text, kept, &error)) {
    err << "varnox-sig import: cannot read the source " << source_path << " " << error << "\n";
    return false;
  }
  std::vector<SourceRecord> records;
  for (SourceRecord& record : kept->records)
    if (!imported_names.count(record.name)) records.push_back(std::move(record));
  kept->records = std::move(records);
  return true;
}

struct Table {
  std::map<std::string, std::map<std::string, std::size_t>> rows;  // type -> column -> count
  void Add(const std::string& type, const std::string& column) {
    ++rows[type][column];
    ++rows["all"][column];
  }
};

// The rows of the sources file below its header, when there is one.
std::vector<std::string> SourceRows(const std::string& sources_path) {
  std::vector<std::string> rows;
  std::string text;
  if (ReadText(sources_path, &text)) {
    std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (!lines[i].empty()) rows.push_back(lines[i]);
  }
  return rows;
}

// Whether a row of the sources file is one the import writes: its second
// column names the irc or the wsm engine. Rows of other engines (the DOS
// entry code's) belong to other tools and are kept as they are.
bool ImportWritesRow(const std::string& row) {
  std::vector<std::string> fields = SplitTabs(row);
  return fields.size() > 1 && (fields[1] == kEngineName[kIrc] || fields[1] == kEngineName[kWsm]);
}

// The provenance of the last import tells which records it wrote: the names
// in the first column of its rows of the sources file.
std::set<std::string> LastImportedNames(const std::vector<std::string>& rows) {
  std::set<std::string> names;
  for (const std::string& row : rows)
    if (ImportWritesRow(row)) names.insert(SplitTabs(row)[0]);
  return names;
}

// The samples: checked, examined as the scanner would, keyed. Returns how
// many are missing or not the file the manifest lists.
std::size_t KeySamples(const ImportOptions& options, std::vector<Sample>* samples,
                       std::ostream& err) {
  std::size_t mismatched = 0;
  for (Sample& sample : *samples) {
    std::string file = options.samples + "/" + sample.path;
    std::string sum;
    if (!Sha256OfFile(file, &sum) || sum != sample.sha256) {
      ++mismatched;
      sample.why = "missing or not the listed sha256";
      err << "varnox-sig import: " << file << " is missing or not the file the manifest lists\n";
      continue;
    }
    std::error_code ec;
    std::string as_found = "sample" + sample.extension;
    sample.examined = fs::file_size(file, ec) >= kMinScriptSize &&
                      (IsScriptFile(as_found) || IsProgramFile(as_found));
    if (!sample.examined) continue;
    sample.keys = KeysOf(file);
    if (sample.keys.rules_named) continue;
    if (sample.name.empty()) sample.why = "its label gives no name";
    else if (!sample.keys.has[kIrc] && !sample.keys.has[kWsm]) sample.why = "no key";
  }
  return mismatched;
}

// Which samples the engines that need no script record name, as the
// scanner runs them: each examined sample is copied under its usual
// extension into a folder of its own beside signature files that hold the
// kept records alone and the trojan signatures, and scanned there. A name
// from the script engines is left out: the records decide those.
bool ScanWithOtherEngines(const ImportOptions& options, const SigSource (&kept)[2],
                          std::vector<Sample>* samples, std::ostream& err) {
  SigSource trj;
  std::string text, error, built[3];
  if (!ReadText(options.trj_source, &text) || !ParseSigSource(text, &trj, &error) ||
      !BuildSigFile(kept[kIrc], SigType::kIrc, &built[0], &error) ||
      !BuildSigFile(kept[kWsm], SigType::kWsm, &built[1], &error) ||
      !BuildSigFile(trj, SigType::kTrj, &built[2], &error)) {
    err << "varnox-sig import: cannot make the trojan and kept signatures from "
        << options.trj_source << " " << error << "\n";
    return false;
  }
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "varnox-import-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    err << "varnox-sig import: cannot make a folder to scan the samples in\n";
    return false;
  }
  const fs::path dir = pattern;
  bool ok = WriteText((dir / "virscan.irc").string(), built[0]) &&
            WriteText((dir / "virscan.wsm").string(), built[1]) &&
            WriteText((dir / "virscan.trj").string(), built[2]);
  SignatureSet signatures;
  SignatureSet::Search search;
  search.directories = {dir.string()};
  if (ok) signatures.Load(search);
  Options plain, heur;
  heur.heuristics = true;
  FileScanner scanners[2] = {FileScanner(plain, signatures), FileScanner(heur, signatures)};
  for (Sample& sample : *samples) {
    if (!ok || !sample.examined) continue;
    fs::path copy = dir / ("sample" + sample.extension);
    fs::remove(copy, ec);
    ok = fs::copy_file(options.samples + "/" + sample.path, copy, ec);
    if (!ok) break;
    for (int h : {0, 1}) {
      ScanVerdict verdict = scanners[h].Scan(copy.string(), static_cast<std::int64_t>(fs::file_size(copy, ec)));
      sample.other_engines[h] = verdict.IsFinding() && verdict.engine != varnox::Engine::kIrc &&
                                verdict.engine != varnox::Engine::kScript;
    }
  }
  fs::remove_all(dir, ec);
  if (!ok) err << "varnox-sig import: cannot scan the samples in " << dir.string() << "\n";
  return ok;
}

// A sample whose keys may become records: not held out, examined, not named
// by the IRC rules alone, and named by its label.
bool MayGiveRecords(const Sample& sample) {
  return sample.training && sample.examined && !sample.keys.rules_named && !sample.name.empty();
}

// One candidate per engine and key, with the samples that give it.
struct Candidates {
  std::vector<Candidate> list;
  std::map<std::pair<int, std::string>, std::size_t> by_key;  // engine, key -> index
};

Candidates CandidatesOf(const std::vector<Sample>& samples) {
  Candidates candidates;
  for (std::size_t s = 0; s < samples.size(); ++s) {
    const Sample& sample = samples[s];
    if (!MayGiveRecords(sample)) continue;
    for (Engine engine : {kIrc, kWsm}) {
      if (!sample.keys.has[engine]) continue;
      auto [it, added] =
          candidates.by_key.try_emplace({engine, sample.keys.key[engine]}, candidates.list.size());
      if (added) candidates.list.push_back({engine, sample.keys.key[engine], {}, "", ""});
      candidates.list[it->second].samples.push_back(s);
    }
  }
  return candidates;
}

// The clean corpus, keyed the same way.
struct CleanCorpus {
  std::vector<FileKeys> keys;
  std::vector<std::string> paths;  // beside keys
  std::unordered_set<std::string> key_set[2];
  std::size_t examined = 0;
  std::string listing;  // engine, key and path of every key, a line each
};

CleanCorpus KeyCleanCorpus(const std::string& dir) {
  CleanCorpus clean;
  for (const std::string& file : FilesBelow(dir)) {
    std::error_code ec;
    if (fs::file_size(file, ec) < kMinScriptSize) continue;
    ++clean.examined;
    clean.keys.push_back(KeysOf(file));
    clean.paths.push_back(file);
    const FileKeys& keys = clean.keys.back();
    for (Engine engine : {kIrc, kWsm})
      if (keys.has[engine])
        clean.listing +=
            std::string(kEngineName[engine]) + "\t" + keys.key[engine] + "\t" + file + "\n";
    for (Engine engine : {kIrc, kWsm})
      if (keys.has[engine]) clean.key_set[engine].insert(keys.key[engine]);
  }
  return clean;
}

// The refusal rules, in order; a candidate keeps the first that refuses it.
// A candidate that stands gets the common name of its samples.
void ApplyRefusalRules(const ImportOptions& options, const std::vector<Sample>& samples,
                       const CleanCorpus& clean, const SigSource (&kept)[2],
                       std::vector<Candidate>* candidates) {
  for (Candidate& c : *candidates) {
    c.refusal = GenericProblem(options, c.engine, c.key);
    if (c.refusal.empty() && clean.key_set[c.engine].count(c.key))
      c.refusal = "a clean file gives the same key";
    if (c.refusal.empty()) {
      std::vector<std::string> names;
      for (std::size_t s : c.samples) names.push_back(samples[s].name);
      c.name = CommonName(names);
      if (c.name.empty()) c.refusal = "samples of different families give the same key";
    }
    if (c.refusal.empty()) {
      std::string problem = KeyProblem(c.engine == kIrc ? SigType::kIrc : SigType::kWsm, c.key);
      if (!problem.empty()) c.refusal = "cannot be stored: " + problem;
    }
    if (c.refusal.empty())
      for (const SourceRecord& record : kept[c.engine].records)
        if (record.key == c.key) c.refusal = "a kept record has the same key";
  }
}

// A wsm record also names texts that only begin like its key; the standing
// wsm candidates are tried on every clean text through the lookup's index.
bool RefusePartialMatches(const CleanCorpus& clean, std::vector<Candidate>* candidates,
                          std::ostream& err) {
  SigSource trial;
  trial.header = "trial";
  trial.version = std::string(kSigVersion);
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < candidates->size(); ++i) {
    const Candidate& c = (*candidates)[i];
    if (c.engine != kWsm || !c.refusal.empty()) continue;
    trial.records.push_back({c.key, "x"});
    index.push_back(i);
  }
  std::string bytes, error;
  if (!BuildSigFile(trial, SigType::kWsm, &bytes, &error)) {
    err << "varnox-sig import: " << error << "\n";
    return false;
  }
  SigDatabase db(bytes);
  for (const std::string& text_string : clean.key_set[kWsm]) {
    Str255 text(text_string);
    db.ForEachLeftMatch(text.view(), db.records().size(), [&](std::size_t r) {
      const Str255& key = db.records()[r].key;
      std::size_t p = SigDatabase::SplitPosition(key);
      if (text.Pos(key.Copy(p, 255)) > 1 || p > 15)
        (*candidates)[index[r]].refusal = "its partial match names a clean file";
      return true;
    });
  }
  return true;
}

// Each sample takes its first standing key in engine order; only keys some
// sample takes become records. Returns the candidates taken.
std::set<std::size_t> ChooseKeys(const Candidates& candidates, std::vector<Sample>* samples) {
  std::set<std::size_t> used;
  for (Sample& sample : *samples) {
    if (!MayGiveRecords(sample)) continue;
    for (Engine engine : {kIrc, kWsm}) {
      if (!sample.keys.has[engine]) continue;
      std::size_t i = candidates.by_key.at({engine, sample.keys.key[engine]});
      const Candidate& c = candidates.list[i];
      if (c.refusal.empty()) {
        sample.chosen = static_cast<int>(i);
        used.insert(i);
        break;
      }
      sample.why = c.refusal;
    }
  }
  return used;
}

// A family record: a left part that several samples of one family share,
// long enough that the lookup's partial match names a text that merely
// begins with it "Family (modified)".
struct FamilyRecord {
  std::string name;    // the family
  std::string prefix;  // the left part of its key
  std::vector<std::size_t> samples;  // the samples it was made from
};

// The family record's right part: "//" followed by a lower-case letter never
// stands in a search text (hash trails are upper-case hex, and lines are
// upper-cased before a function name is taken), so the record never names a
// text without " (modified)".
constexpr std::string_view kFamilyRight = "//family";

// The lookup can append " (modified)" only for a left part of 15 characters
// or more.
constexpr std::size_t kMinFamilyPrefix = 15;

std::string FamilyKey(const FamilyRecord& record) {
  return record.prefix + std::string(kFamilyRight);
}

// What the lookup's partial match does with a left part: it counts when the
// part stands in the text, first at most its own length in.
bool LeftPartNames(std::string_view left, std::string_view text) {
  std::size_t at = text.find(left);
  return at != std::string_view::npos && at <= left.size();
}

// Families are told apart without regard to case: the collection spells
// one family "Autorun" in one label and "AutoRun" in the next.
std::string SameFamily(std::string_view name) {
  std::string family = FamilyOf(name);
  for (char& c : family)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return family;
}

// The family of a verdict: that of its first name, without " (modified)",
// a "+" and what follows, or a size.
std::string FamilyOfVerdict(std::string_view verdict) {
  return SameFamily(verdict.substr(0, verdict.find_first_of(" +/")));
}

// The wsm texts a family record is tried on: those of the samples records
// are made from, and of every clean file. family is the index of the
// sample's family; kCleanText marks a clean file.
constexpr int kCleanText = -1;
struct TrialText {
  std::string text;
  int family;
  std::size_t sample;  // in the samples, for a sample's text
};

// Family records, a family at a time. Each round takes, over the family's
// samples not yet named by a family record, the prefix (of 15 characters or
// more, of one of those samples' left parts) that begins the most of them,
// at least two, and names no sample of another family and no clean file;
// of those covering as many, the shortest or the longest (the rule). Ends
// when no such prefix is left. A family that some shared prefix reaches but
// that gets no record is counted in refused, by why its longest shared
// prefix was refused.
std::vector<FamilyRecord> FamilyRecordsOf(const ImportOptions& options,
                                          const std::vector<Sample>& samples,
                                          const CleanCorpus& clean,
                                          std::map<std::string, std::size_t>* refused) {
  std::vector<FamilyRecord> records;
  if (options.family_prefix == FamilyPrefix::kNone) return records;
  std::map<std::string, int> family_index;
  std::vector<std::map<std::string, std::size_t>> spellings;  // per family: spelling -> samples
  std::vector<TrialText> texts;
  for (std::size_t s = 0; s < samples.size(); ++s) {
    const Sample& sample = samples[s];
    if (!MayGiveRecords(sample) || !sample.keys.has[kWsm]) continue;
    auto [it, added] =
        family_index.try_emplace(SameFamily(sample.name), static_cast<int>(spellings.size()));
    if (added) spellings.emplace_back();
    ++spellings[it->second][FamilyOf(sample.name)];
    texts.push_back({sample.keys.key[kWsm], it->second, s});
  }
  // A family record is named by the spelling most of the family's samples
  // have (of equally many, the first in byte order).
  std::vector<std::string> families;
  for (const auto& counts : spellings) {
    auto most = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
      if (it->second > most->second) most = it;
    families.push_back(most->first);
  }
  for (const std::string& text : clean.key_set[kWsm]) texts.push_back({text, kCleanText, 0});
  std::sort(texts.begin(), texts.end(), [](const TrialText& a, const TrialText& b) {
    return std::tie(a.text, a.family, a.sample) < std::tie(b.text, b.family, b.sample);
  });
  std::vector<std::vector<std::size_t>> members(families.size());  // indexes into texts
  for (std::size_t t = 0; t < texts.size(); ++t)
    if (texts[t].family != kCleanText) members[texts[t].family].push_back(t);

  // The texts that begin with a prefix lie together in the sorted list.
  auto range_of = [&](const std::string& prefix) {
    auto lo = std::lower_bound(texts.begin(), texts.end(), prefix,
                               [](const TrialText& t, const std::string& p) { return t.text < p; });
    auto hi = lo;
    while (hi != texts.end() && hi->text.compare(0, prefix.size(), prefix) == 0) ++hi;
    return std::pair<std::size_t, std::size_t>(lo - texts.begin(), hi - texts.begin());
  };
  const char* kOtherFamily = "family record: another family shares the prefix";
  const char* kClean = "family record: a clean file would be named by it";
  // Why a prefix may not be a family record, as the lookup would match it
  // anywhere in its first stretch: empty when it may.
  auto problem_of = [&](const std::string& prefix, int family, std::size_t lo, std::size_t hi) {
    std::string why;
    for (std::size_t t = lo; t < hi && why.empty(); ++t)
      if (texts[t].family != family) why = texts[t].family == kCleanText ? kClean : kOtherFamily;
    // A text that holds the prefix a little way in is named too.
    for (std::size_t t = 0; t < texts.size() && why.empty(); ++t)
      if (texts[t].family != family && LeftPartNames(prefix, texts[t].text))
        why = texts[t].family == kCleanText ? kClean : kOtherFamily;
    if (why.empty()) {
      std::string problem = KeyProblem(SigType::kWsm, prefix + std::string(kFamilyRight));
      if (!problem.empty()) why = "family record: cannot be stored: " + problem;
    }
    return why;
  };

  for (std::size_t f = 0; f < families.size(); ++f) {
    int family = static_cast<int>(f);
    std::vector<bool> covered(texts.size(), false);
    auto uncovered_in = [&](std::size_t lo, std::size_t hi) {
      std::size_t n = 0;
      for (std::size_t t = lo; t < hi; ++t) n += texts[t].family == family && !covered[t];
      return n;
    };
    std::map<std::string, std::string> problems;  // prefix -> why, once looked at
    std::string longest_refused, longest_refused_why;
    bool made = false;
    for (;;) {
      std::string best;
      std::size_t best_cover = 0;
      for (std::size_t m : members[f]) {
        if (covered[m]) continue;
        const std::string& text = texts[m].text;
        std::size_t left = LeftLength(text);
        // Longer prefixes begin fewer texts: the first that stands covers
        // the most this sample's prefixes can.
        for (std::size_t length = kMinFamilyPrefix; length <= left; ++length) {
          std::string prefix = text.substr(0, length);
          auto [lo, hi] = range_of(prefix);
          std::size_t cover = uncovered_in(lo, hi);
          if (cover < 2) break;
          auto [it, added] = problems.try_emplace(prefix);
          if (added) it->second = problem_of(prefix, family, lo, hi);
          if (!it->second.empty()) {
            if (prefix.size() > longest_refused.size()) {
              longest_refused = prefix;
              longest_refused_why = it->second;
            }
            continue;
          }
          // A longer prefix that begins the same texts may still stand a
          // little way into another text, so it is looked at again.
          if (options.family_prefix == FamilyPrefix::kLongest)
            while (length < left) {
              std::string longer = text.substr(0, length + 1);
              auto [llo, lhi] = range_of(longer);
              if (uncovered_in(llo, lhi) != cover) break;
              auto [lit, ladded] = problems.try_emplace(longer);
              if (ladded) lit->second = problem_of(longer, family, llo, lhi);
              if (!lit->second.empty()) break;
              prefix = longer;
              ++length;
            }
          bool better;
          if (cover != best_cover) better = cover > best_cover;
          else if (prefix.size() != best.size())
            better = (prefix.size() < best.size()) ==
                     (options.family_prefix == FamilyPrefix::kShortest);
          else better = prefix < best;
          if (better) {
            best = prefix;
            best_cover = cover;
          }
          break;
        }
      }
      if (best_cover < 2) break;
      FamilyRecord record{families[f], best, {}};
      auto [lo, hi] = range_of(best);
      for (std::size_t t = lo; t < hi; ++t)
        if (texts[t].family == family && !covered[t]) {
          covered[t] = true;
          record.samples.push_back(texts[t].sample);
        }
      std::sort(record.samples.begin(), record.samples.end());
      records.push_back(std::move(record));
      made = true;
    }
    if (!made && !longest_refused.empty()) ++(*refused)[longest_refused_why];
  }
  std::sort(records.begin(), records.end(), [](const FamilyRecord& a, const FamilyRecord& b) {
    return std::tie(a.name, a.prefix) < std::tie(b.name, b.prefix);
  });
  return records;
}

// The sources: kept records first, then the imported ones by name, then the
// family records by name: a partial match of an exact record, which may
// name a text without " (modified)", comes before them.
void AddImportedRecords(const std::vector<Candidate>& candidates, const std::set<std::size_t>& used,
                        const std::vector<FamilyRecord>& families, SigSource (&written)[2]) {
  std::vector<std::size_t> order(used.begin(), used.end());
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(candidates[a].name, candidates[a].key) <
           std::tie(candidates[b].name, candidates[b].key);
  });
  for (std::size_t i : order)
    written[candidates[i].engine].records.push_back({candidates[i].key, candidates[i].name});
  for (const FamilyRecord& family : families)
    written[kWsm].records.push_back({FamilyKey(family), family.name});
}

// The signature files of both sources, as the build command makes them.
bool BuildBoth(const SigSource (&written)[2], std::string (&built)[2], std::ostream& err) {
  for (Engine engine : {kIrc, kWsm}) {
    std::string error;
    if (!BuildSigFile(written[engine], engine == kIrc ? SigType::kIrc : SigType::kWsm,
                      &built[engine], &error)) {
      err << "varnox-sig import: " << kEngineName[engine] << ": " << error << "\n";
      return false;
    }
  }
  return true;
}

// What the informational records of the clean corpus came to.
struct QuietRecords {
  std::vector<std::string> provenance;  // a line of the sources file per clean file
  std::size_t heuristic = 0;    // clean files the heuristic score alone names
  std::size_t left_named = 0;   // of them, those no record can keep quiet
};

// A clean file that no record names but the heuristic score would gets an
// informational record of its exact key: the lookup then gives a "[...]"
// name, which the scanner does not report and which leaves no room for the
// heuristic name. The records are added to written and the files rebuilt.
bool QuietCleanFiles(const ImportOptions& options, const CleanCorpus& clean,
                     SigSource (&written)[2], std::string (&built)[2], QuietRecords* quiet,
                     std::ostream& err) {
  BuiltVerdicts verdicts(built[kIrc], built[kWsm]);
  std::map<std::pair<int, std::string>, std::string> names;  // engine, key -> name
  for (std::size_t i = 0; i < clean.keys.size(); ++i) {
    const FileKeys& keys = clean.keys[i];
    Verdicts v = verdicts.Of(keys);
    if (CountsAsFinding(v.records) || !CountsAsFinding(v.heur)) continue;
    ++quiet->heuristic;
    if (keys.rules_named || !keys.has[v.heur_by]) {
      ++quiet->left_named;  // no key a record could hold
      continue;
    }
    const std::string& name =
        names.try_emplace({v.heur_by, keys.key[v.heur_by]}, CleanRecordName(clean.paths[i]))
            .first->second;
    std::string sum;
    if (!Sha256OfFile(clean.paths[i], &sum)) sum = std::string(64, '0');
    std::string path = fs::path(clean.paths[i]).lexically_relative(options.clean).string();
    quiet->provenance.push_back(name + "\t" + kEngineName[v.heur_by] + "\t" + sum + "\t" + path +
                                "\n");
  }
  for (const auto& [engine_key, name] : names)
    written[engine_key.first].records.push_back({engine_key.second, name});
  return BuildBoth(written, built, err);
}

// What one making of records came to, from the samples not held out.
struct Made {
  Candidates candidates;
  std::set<std::size_t> used;
  std::vector<FamilyRecord> families;
  std::map<std::string, std::size_t> family_refusals;  // families without a record, by why
  SigSource written[2];
  std::string built[2];
  QuietRecords quiet;
};

// Every rule in its order, on the samples not held out: the exact keys, the
// family records, the quiet records of the clean files.
bool MakeRecords(const ImportOptions& options, std::vector<Sample>* samples,
                 const CleanCorpus& clean, const SigSource (&kept)[2], Made* made,
                 std::ostream& err) {
  made->candidates = CandidatesOf(*samples);
  ApplyRefusalRules(options, *samples, clean, kept, &made->candidates.list);
  if (!RefusePartialMatches(clean, &made->candidates.list, err)) return false;
  made->used = ChooseKeys(made->candidates, samples);
  made->families = FamilyRecordsOf(options, *samples, clean, &made->family_refusals);
  for (Engine engine : {kIrc, kWsm}) made->written[engine] = kept[engine];
  AddImportedRecords(made->candidates.list, made->used, made->families, made->written);
  if (!BuildBoth(made->written, made->built, err)) return false;
  return QuietCleanFiles(options, clean, made->written, made->built, &made->quiet, err);
}

// The two sources and the provenance file: a line per clean file kept quiet,
// per sample that gave a record and per sample a family record was made
// from, and the kept lines of other engines, sorted.
bool WriteSources(const ImportOptions& options, const std::vector<Sample>& samples,
                  const Made& made, const std::vector<std::string>& other_rows,
                  std::ostream& err) {
  const std::vector<Candidate>& candidates = made.candidates.list;
  const SigSource (&written)[2] = made.written;
  std::vector<std::string> provenance = made.quiet.provenance;
  for (const std::string& row : other_rows) provenance.push_back(row + "\n");
  for (const Sample& sample : samples)
    if (sample.chosen >= 0) {
      const Candidate& c = candidates[sample.chosen];
      provenance.push_back(c.name + "\t" + kEngineName[c.engine] + "\t" + sample.sha256 + "\t" +
                           sample.path + "\n");
    }
  for (const FamilyRecord& family : made.families)
    for (std::size_t s : family.samples)
      provenance.push_back(family.name + "\t" + kEngineName[kWsm] + "\t" + samples[s].sha256 +
                           "\t" + samples[s].path + "\n");
  std::sort(provenance.begin(), provenance.end());
  std::string sources_text = "name\ttype\tsha256\tpath\n";
  for (const std::string& line : provenance) sources_text += line;
  if (!WriteText(options.irc_source, WriteSigSource(written[kIrc])) ||
      !WriteText(options.wsm_source, WriteSigSource(written[kWsm])) ||
      !WriteText(options.sources, sources_text)) {
    err << "varnox-sig import: cannot write the sources\n";
    return false;
  }
  return true;
}

// What the written files name, by the collection's top folders, and how
// often a sample is named with another family's name.
struct Coverage {
  Table table;
  std::size_t other_family = 0;
};

Coverage CoverageOf(const std::vector<Sample>& samples, const BuiltVerdicts& verdicts) {
  Coverage coverage;
  Table& table = coverage.table;
  for (const Sample& sample : samples) {
    if (!sample.examined) continue;
    table.Add(sample.type, "examined");
    Verdicts v = verdicts.Of(sample.keys);
    if (CountsAsFinding(v.heur) || sample.other_engines[1]) table.Add(sample.type, "named with -heur");
    if (!CountsAsFinding(v.plain) && !sample.other_engines[0]) {
      table.Add(sample.type, "not named");
      continue;
    }
    table.Add(sample.type, "named");
    if (!CountsAsFinding(v.plain)) {
      table.Add(sample.type, "by another engine");
      continue;
    }
    if (sample.keys.rules_named) table.Add(sample.type, "by the IRC rules");
    else if (sample.chosen >= 0) table.Add(sample.type, "by its record");
    else table.Add(sample.type, "by a partial match");
    if (!sample.keys.rules_named && !sample.name.empty() &&
        FamilyOfVerdict(v.plain) != SameFamily(sample.name))
      ++coverage.other_family;
  }
  return coverage;
}

// What the written files name among the clean files.
struct CleanNamed {
  std::size_t by_records = 0;  // named without -heur, by a record
  std::size_t by_rules = 0;    // named by the IRC rules alone
  std::size_t with_heur = 0;   // named with -heur
};

CleanNamed CleanNamedBy(const CleanCorpus& clean, const BuiltVerdicts& verdicts) {
  CleanNamed named;
  for (const FileKeys& keys : clean.keys) {
    Verdicts v = verdicts.Of(keys);
    if (keys.rules_named) ++named.by_rules;
    else if (CountsAsFinding(v.records)) ++named.by_records;
    if (CountsAsFinding(v.heur)) ++named.with_heur;
  }
  return named;
}

// What the records name among samples they were not made from: per type,
// the share named in each fold summed over the folds, and the counts.
struct HeldOutRow {
  double share[2] = {0, 0};  // without -heur, with it
  int folds = 0;             // folds that hold a sample of the type
  std::size_t examined = 0, named[2] = {0, 0}, other_family = 0;
};
struct HeldOut {
  std::map<std::string, HeldOutRow> rows;  // by type, and "all"
  std::size_t held_out[kFolds] = {}, training[kFolds] = {};  // listed samples
  std::string listing;  // fold, path, name and the two verdicts of every held-out sample
};

// k-fold: the records are made, with every rule, from the samples of all
// folds but one, and the samples of that fold are looked up in them as the
// scanner would; every sample is held out once.
bool MeasureHeldOut(const ImportOptions& options, const std::vector<Sample>& samples,
                    const CleanCorpus& clean, const SigSource (&kept)[2], HeldOut* held_out,
                    std::ostream& err) {
  for (int fold = 0; fold < kFolds; ++fold) {
    std::vector<Sample> split = samples;
    for (Sample& sample : split) sample.training = FoldOf(sample.path) != fold;
    Made made;
    if (!MakeRecords(options, &split, clean, kept, &made, err)) return false;
    BuiltVerdicts verdicts(made.built[kIrc], made.built[kWsm]);
    std::map<std::string, std::array<std::size_t, 3>> counts;  // examined, named, with -heur
    for (const Sample& sample : split) {
      if (sample.training) {
        ++held_out->training[fold];
        continue;
      }
      ++held_out->held_out[fold];
      if (!sample.examined) continue;
      Verdicts v = verdicts.Of(sample.keys);
      bool named[2] = {CountsAsFinding(v.plain) || sample.other_engines[0],
                       CountsAsFinding(v.heur) || sample.other_engines[1]};
      bool other = CountsAsFinding(v.plain) && !sample.keys.rules_named && !sample.name.empty() &&
                   FamilyOfVerdict(v.plain) != SameFamily(sample.name);
      for (const std::string& type : {sample.type, std::string("all")}) {
        std::array<std::size_t, 3>& c = counts[type];
        ++c[0];
        HeldOutRow& row = held_out->rows[type];
        ++row.examined;
        for (int h : {0, 1}) {
          c[1 + h] += named[h];
          row.named[h] += named[h];
        }
        row.other_family += other;
      }
      held_out->listing += std::to_string(fold) + "\t" + sample.path + "\t" + sample.name + "\t" +
                           v.plain + "\t" + v.heur + "\n";
    }
    for (const auto& [type, c] : counts) {
      HeldOutRow& row = held_out->rows[type];
      for (int h : {0, 1}) row.share[h] += static_cast<double>(c[1 + h]) / static_cast<double>(c[0]);
      ++row.folds;
    }
  }
  return true;
}

// The collection's top folders as the tables name them.
std::string TypeTitle(const std::string& type) {
  static const std::map<std::string, std::string> titles = {
      {"Bat", "Batch"}, {"IRC", "mIRC/pIRC"}, {"Vbs", "VBS"}, {"all", "All"}};
  auto it = titles.find(type);
  return it == titles.end() ? type : it->second;
}

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

// The headline: the held-out coverage, the mean over the folds per type.
void ReportHeldOut(const HeldOut& held_out, std::ostream& out) {
  out << "held-out coverage (k = " << kFolds
      << " folds by a hash of the path; the records made from the other folds; the mean over "
         "the folds of the share named, without -heur / with -heur):\n";
  for (const auto& [type, row] : held_out.rows) {
    double folds = row.folds > 0 ? row.folds : 1;
    out << "  " << TypeTitle(type) << ": " << Percent(row.share[0] / folds) << " / "
        << Percent(row.share[1] / folds) << " (named " << row.named[0] << " / " << row.examined
        << " over the folds, " << row.named[1] << " with -heur; " << row.other_family
        << " with another family's name)\n";
  }
  out << "folds (held out / records made from):";
  for (int fold = 0; fold < kFolds; ++fold)
    out << " " << held_out.held_out[fold] << " / " << held_out.training[fold];
  out << "\n";
}

// The report: samples, clean corpus, keys and records with the refusals by
// reason, coverage, and what the clean files came to.
void Report(const std::vector<Sample>& samples, std::size_t mismatched, const CleanCorpus& clean,
            const Made& made, const Coverage& coverage, const CleanNamed& clean_named,
            std::ostream& out) {
  const std::vector<Candidate>& candidates = made.candidates.list;
  const std::set<std::size_t>& used = made.used;
  const QuietRecords& quiet = made.quiet;
  std::map<std::string, std::size_t> refusals;
  std::size_t records[2] = {0, 0};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    std::string reason = c.refusal;
    if (reason.rfind("generic", 0) == 0) reason = "generic";
    if (reason.empty()) {
      if (used.count(i)) ++records[c.engine];
      else reason = "not needed (its samples have an earlier key)";
    }
    if (!reason.empty()) ++refusals[std::string(kEngineName[c.engine]) + ": " + reason];
  }
  out << "samples: " << samples.size() << " listed, " << mismatched
      << " missing or with another sha256\n";
  out << "clean corpus: " << clean.examined << " files examined, " << clean.key_set[kIrc].size()
      << " distinct irc keys, " << clean.key_set[kWsm].size() << " distinct wsm keys\n";
  out << "keys: " << candidates.size() << " distinct; records written: irc " << records[kIrc]
      << ", wsm " << records[kWsm] << "\n";
  for (const auto& [reason, count] : refusals)
    out << "  refused " << reason << ": " << count << "\n";
  std::size_t family_samples = 0;
  for (const FamilyRecord& family : made.families) family_samples += family.samples.size();
  out << "family records written: " << made.families.size() << ", made from " << family_samples
      << " samples\n";
  for (const auto& [reason, count] : made.family_refusals)
    out << "  families refused, " << reason << ": " << count << "\n";
  out << "coverage of the training samples (named by the written files, without -heur; with "
         "-heur):\n";
  for (const auto& row : coverage.table.rows) {
    const std::string& type = row.first;
    const std::map<std::string, std::size_t>& columns = row.second;
    auto get = [&](const char* column) {
      auto it = columns.find(column);
      return it == columns.end() ? std::size_t{0} : it->second;
    };
    out << "  " << type << ": " << get("named") << " / " << get("examined") << " (by the IRC rules "
        << get("by the IRC rules") << ", by its record " << get("by its record")
        << ", by a partial match " << get("by a partial match") << ", by another engine "
        << get("by another engine") << "); " << get("named with -heur")
        << " with -heur\n";
  }
  out << "named with another family's name: " << coverage.other_family << "\n";
  out << "clean files named by the records: " << clean_named.by_records
      << " (by the IRC rules alone: " << clean_named.by_rules << ")\n";
  out << "clean files the heuristic score alone names: " << quiet.heuristic
      << " (kept quiet by an informational record: " << quiet.heuristic - quiet.left_named
      << "); clean files named with -heur: " << clean_named.with_heur << "\n";
}

// The figures behind the generic rules, by key length: the samples'
// distinct keys, how many of them a clean file gives too, the clean files,
// their distinct keys, and the most clean files that share one key.
void ReportKeyLengths(const std::vector<Candidate>& candidates, const CleanCorpus& clean,
                      std::ostream& out) {
  for (Engine engine : {kWsm, kIrc}) {
    out << (engine == kWsm ? "wsm keys by the length of their part before \"//\""
                           : "irc keys by length, in steps of 8")
        << " (sample keys / of them from a clean file too / clean files / distinct clean keys / "
           "most clean files with one key):\n";
    auto bucket = [&](const std::string& key) {
      std::size_t n = engine == kWsm ? LeftLength(key) : key.size();
      return engine == kWsm ? std::min<std::size_t>(n, 21) : std::min<std::size_t>(n / 8 * 8, 64);
    };
    std::map<std::size_t, std::array<std::size_t, 5>> buckets;
    for (const Candidate& c : candidates) {
      if (c.engine != engine) continue;
      auto& b = buckets[bucket(c.key)];
      ++b[0];
      if (clean.key_set[engine].count(c.key)) ++b[1];
    }
    std::unordered_map<std::string, std::size_t> sharing;
    for (const FileKeys& keys : clean.keys)
      if (keys.has[engine]) {
        ++buckets[bucket(keys.key[engine])][2];
        ++sharing[keys.key[engine]];
      }
    for (const auto& [key, files] : sharing) {
      auto& b = buckets[bucket(key)];
      ++b[3];
      b[4] = std::max(b[4], files);
    }
    std::size_t last = engine == kWsm ? 21 : 64;
    for (const auto& [length, b] : buckets)
      out << "  " << length << (length == last ? "+" : "") << ": " << b[0] << " / " << b[1]
          << " / " << b[2] << " / " << b[3] << " / " << b[4] << "\n";
  }
}

}  // namespace

int RunImport(const ImportOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<Sample> samples;
  if (!ReadManifest(options, &samples, err)) return 1;
  std::vector<std::string> rows = SourceRows(options.sources);
  std::set<std::string> imported_names = LastImportedNames(rows);
  std::vector<std::string> other_rows;
  for (const std::string& row : rows)
    if (!ImportWritesRow(row)) other_rows.push_back(row);
  SigSource kept[2];
  if (!KeptRecords(options.irc_source, imported_names, &kept[kIrc], err) ||
      !KeptRecords(options.wsm_source, imported_names, &kept[kWsm], err))
    return 1;

  std::size_t mismatched = KeySamples(options, &samples, err);
  if (!ScanWithOtherEngines(options, kept, &samples, err)) return 1;
  CleanCorpus clean = KeyCleanCorpus(options.clean);
  if (clean.examined == 0) {
    err << "varnox-sig import: no clean file of more than 40 bytes below " << options.clean
        << "; build the clean corpus first (tools/make_clean_corpus.sh)\n";
    return 1;
  }
  if (!options.clean_keys.empty() && !WriteText(options.clean_keys, clean.listing)) {
    err << "varnox-sig import: cannot write " << options.clean_keys << "\n";
    return 1;
  }

  HeldOut held_out;
  if (!MeasureHeldOut(options, samples, clean, kept, &held_out, err)) return 1;
  if (!options.held_out.empty() && !WriteText(options.held_out, held_out.listing)) {
    err << "varnox-sig import: cannot write " << options.held_out << "\n";
    return 1;
  }
  Made made;
  if (!MakeRecords(options, &samples, clean, kept, &made, err)) return 1;
  if (!WriteSources(options, samples, made, other_rows, err)) return 1;

  BuiltVerdicts verdicts(made.built[kIrc], made.built[kWsm]);
  ReportHeldOut(held_out, out);
  Report(samples, mismatched, clean, made, CoverageOf(samples, verdicts),
         CleanNamedBy(clean, verdicts), out);
  ReportKeyLengths(made.candidates.list, clean, out);
  return 0;
}

}  // namespace varnox::sigtool
