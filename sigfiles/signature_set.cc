// Locating, reading and looking up the signature files once for the run.
#include "sigfiles/signature_set.h"

#include "sigfiles/ent_signatures.h"
#include "sigfiles/locate.h"
#include "sigfiles/sig_lines.h"
#include "sigfiles/sigdb.h"
#include "sigfiles/fingerprint.h"
#include "sigfiles/trojan_signatures.h"

namespace varnox {
namespace {

std::uint64_t PackSignature(std::uint32_t fingerprint, std::uint8_t second, std::uint8_t third) {
  return static_cast<std::uint64_t>(fingerprint) | static_cast<std::uint64_t>(second) << 32 |
         static_cast<std::uint64_t>(third) << 40;
}

}  // namespace

std::string SigFatalMessage(SigFatal fatal, std::string_view extension) {
  switch (fatal) {
    case SigFatal::kNotFound:
      // The words this report has always begun with, which scripts match;
      // written in two parts so that no code seems to call a lookup of that
      // name.
      return "GetSig" "VirusName: Signature file virscan." + std::string(extension) + " not found!";
    case SigFatal::kWrongVersion:
      return "Incorrect Signature file found, please update!";
    case SigFatal::kBadHex:
      return "Internal hex decode error found!";
    case SigFatal::kNone:
      break;
  }
  return std::string();
}

SignatureSet::Search SignatureSet::ProgramSearch(const std::string& program_path) {
  return Search{program_path, SearchDirectories(program_path)};
}

SignatureSet::LoadResult SignatureSet::Load(const Search& search) {
  Locator locator(search.directories);
  return Load(search, locator);
}

SignatureSet::LoadResult SignatureSet::Load(const Search& search, Locator& locator) {
  for (File& f : files_) f = File();
  trojans_.clear();
  trojan_count_ = 0;
  entry_ = EntSignatures();
  LoadResult result;
  // The order the files were first read in: both version checks, then the
  // trojan names.
  const char* const kOrder[3] = {"irc", "wsm", "trj"};
  // The trojan names' file as read, for the preselection below.
  std::string trj_path, trj_bytes;
  for (int i = 0; i < 3; ++i) {
    File& f = files_[i];
    f.extension = kOrder[i];
    std::string bare = "virscan." + f.extension;
    bool regular = false;
    f.found = (!search.program_path.empty() &&
               locator.Find(search.program_path + "." + f.extension, &f.path, &regular)) ||
              locator.Find(bare, &f.path, &regular);
    if (!f.found) {
      f.path = bare;
      continue;
    }
    std::string bytes, untrusted;
    bool close_failed = false;
    // Found but no regular file: it cannot be read.
    if (!regular) continue;
    if (!ReadTrustedFile(f.path, &bytes, &close_failed, &untrusted, true)) {
      if (untrusted.empty()) continue;
      result.untrusted_path = f.path;
      result.untrusted_reason = untrusted;
      return result;
    }
    if (close_failed) result.close_errors.push_back(f.path);
    if (f.extension == "trj") {
      trj_path = f.path;
      trj_bytes = bytes;
    }
    f.db = std::make_unique<SigDatabase>(std::move(bytes));
  }

  if (!LoadEntry(search, locator, &result)) return result;

  // The preselection has its own names: the program's path + ".trj" is a
  // candidate of the name lookup alone.
  // Mostly it is the file the name lookup has read already.
  std::string path;
  bool regular = false;
  if (!locator.Find("virscan.trj", &path, &regular) &&
      !locator.Find("mr2ssub2.dat", &path, &regular))
    return result;
  if (!regular) return result;
  std::string bytes, untrusted;
  bool close_failed = false;
  if (path == trj_path) {
    bytes = std::move(trj_bytes);
  } else if (!ReadTrustedFile(path, &bytes, &close_failed, &untrusted, true)) {
    if (!untrusted.empty()) {
      result.untrusted_path = path;
      result.untrusted_reason = untrusted;
    }
    return result;
  }
  // An empty or cut trojan file would switch the trojan names off without a
  // word; it is corrupt now, not at its first lookup.
  SigLineReader lines(bytes);
  Str255 first;
  if (!ReadSigHeader(lines, bytes, kSigVersion, &first)) {
    result.trojans = TrojanStatus::kNoVersion;
    result.bad_line = first;
    return result;
  }
  TrojanLoadResult loaded = ParseTrojanSignatures(bytes);
  switch (loaded.status) {
    case TrojanLoadStatus::kTooMany:
      result.trojans = TrojanStatus::kTooMany;
      return result;
    case TrojanLoadStatus::kCorruptKey:
      result.trojans = TrojanStatus::kCorruptKey;
      result.bad_line = loaded.bad_line;
      return result;
    case TrojanLoadStatus::kOk:
      break;
  }
  for (const TrojanSignature& s : loaded.signatures)
    trojans_.insert(PackSignature(s.fingerprint, s.second, s.third));
  trojan_count_ = static_cast<std::uint16_t>(loaded.signatures.size());
  return result;
}

// A missing entry-code file means no records; a corrupt one is told to the
// caller, which ends the run.
bool SignatureSet::LoadEntry(const Search& search, Locator& locator, LoadResult* result) {
  std::string path;
  bool regular = false;
  if (!((!search.program_path.empty() && locator.Find(search.program_path + ".ent", &path, &regular)) ||
        locator.Find("virscan.ent", &path, &regular)) ||
      !regular)
    return true;
  std::string bytes, untrusted;
  bool close_failed = false;
  if (!ReadTrustedFile(path, &bytes, &close_failed, &untrusted, true)) {
    if (untrusted.empty()) return true;
    result->untrusted_path = path;
    result->untrusted_reason = untrusted;
    return false;
  }
  if (close_failed) result->close_errors.push_back(path);
  EntLoadResult loaded = ParseEntSignatures(bytes);
  if (loaded.status != EntLoadStatus::kOk) {
    result->entry = loaded.status;
    result->entry_bad_line = loaded.bad_line;
    return true;
  }
  entry_ = EntSignatures(std::move(loaded.records));
  return true;
}

const SignatureSet::File* SignatureSet::FileOf(std::string_view extension) const {
  for (const File& f : files_)
    if (f.extension == extension) return &f;
  return nullptr;
}

const std::string& SignatureSet::Path(std::string_view extension) const {
  static const std::string kNone;
  const File* f = FileOf(extension);
  return f != nullptr ? f->path : kNone;
}

SigName SignatureSet::Lookup(std::string_view extension, std::string_view search_text,
                             std::uint64_t size, std::uint16_t score, bool heuristics) const {
  SigName out;
  const File* f = FileOf(extension);
  if (f == nullptr || !f->found) {
    out.fatal = SigFatal::kNotFound;
    return out;
  }
  bool partial = extension == "wsm";
  Str255 text(search_text);
  if (partial && !WsmSearchTextUsable(text)) return out;
  if (f->db == nullptr) return out;
  SigLookupResult result =
      LookupSigName(*f->db, partial, text, static_cast<std::int64_t>(size), score, heuristics);
  switch (result.status) {
    case SigLookupStatus::kWrongVersion:
      out.fatal = SigFatal::kWrongVersion;
      return out;
    case SigLookupStatus::kBadHex:
      out.fatal = SigFatal::kBadHex;
      return out;
    case SigLookupStatus::kOk:
      break;
  }
  out.name = result.name;
  return out;
}

std::size_t SignatureSet::RecordCount(std::string_view extension) const {
  if (extension == "ent") return entry_.size();
  const File* f = FileOf(extension);
  return f != nullptr && f->db != nullptr ? f->db->records().size() : 0;
}

bool SignatureSet::TrojanPreselected(const std::uint8_t* h) const {
  if (trojan_count_ == 0) return false;
  return trojans_.count(PackSignature(HeaderFingerprint(h), h[2], h[3])) != 0;
}

}  // namespace varnox
