// The three signature files read once at start-up into one immutable object
// that every scanning thread shares, and the lookup interface of the engines.
#ifndef VARNOX_SIGFILES_SIGNATURE_SET_H_
#define VARNOX_SIGFILES_SIGNATURE_SET_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/bounded_string.h"
#include "sigfiles/ent_signatures.h"
#include "sigfiles/sigdb.h"

namespace varnox {

class Locator;

// A lookup that cannot go on: the run ends with the fatal signature report
// at the file that asked.
enum class SigFatal { kNone, kNotFound, kWrongVersion, kBadHex };

// The first line of the fatal report for a lookup in the file of extension.
std::string SigFatalMessage(SigFatal fatal, std::string_view extension);

struct SigName {
  Str255 name;
  SigFatal fatal = SigFatal::kNone;
};

// What the engines ask for a name; the file scanner answers it and keeps the
// first fatal result for its verdict.
class SignatureLookup {
 public:
  virtual ~SignatureLookup() = default;
  virtual Str255 Name(std::string_view extension, std::string_view search_text,
                      std::uint64_t size, std::uint16_t score, bool heuristics) = 0;
};

class SignatureSet {
 public:
  // kNoVersion: the trojan file is empty or does not begin with its version
  // line, which would switch the trojan names off without a word.
  enum class TrojanStatus { kOk, kTooMany, kCorruptKey, kNoVersion };
  struct LoadResult {
    TrojanStatus trojans = TrojanStatus::kOk;
    Str255 bad_line;                  // the corrupt trojan key line
    std::vector<std::string> close_errors;  // files whose close failed
    // The first located file that was refused as untrustworthy, and why;
    // nothing after it was read.
    std::string untrusted_path, untrusted_reason;
    // virscan.ent cannot be used (its records are then none).
    EntLoadStatus entry = EntLoadStatus::kOk;
    Str255 entry_bad_line;
  };

  // Where Load looks for the files. Each of the three has program_path +
  // "." + extension as its first candidate (none when program_path is
  // empty), then "virscan." + extension in the directories, in their order.
  // The trojan preselection has its own names: "virscan.trj", then
  // "mr2ssub2.dat", in the directories only. The entry-code file is found
  // like the three: program_path + ".ent", then "virscan.ent".
  struct Search {
    std::string program_path;
    std::vector<std::string> directories;
  };
  // The program's search: its own path, then the directories of LocateFile
  // (sigfiles/locate.h) as they are when this is called.
  static Search ProgramSearch(const std::string& program_path);

  SignatureSet() = default;
  SignatureSet(const SignatureSet&) = delete;
  SignatureSet& operator=(const SignatureSet&) = delete;

  // Locates the files and reads them; whatever an earlier Load read is
  // forgotten. A file that cannot be read answers every lookup with no name.
  // A file that someone other than root or the running user owns, or that
  // group or others may write, is refused: anyone who can write it decides
  // what the scan finds.
  LoadResult Load(const Search& search);
  // The same with a locator over search.directories that the caller asks
  // too, so that every candidate is looked at once in all.
  LoadResult Load(const Search& search, Locator& locator);
  LoadResult Load(const std::string& program_path) { return Load(ProgramSearch(program_path)); }

  // The name for search_text, as a read of the file from the top gives it.
  SigName Lookup(std::string_view extension, std::string_view search_text, std::uint64_t size,
                 std::uint16_t score, bool heuristics) const;
  // The located path (or the bare name) of the file of extension.
  const std::string& Path(std::string_view extension) const;

  // The records read from the file of extension; 0 when it was not found or
  // could not be read.
  std::size_t RecordCount(std::string_view extension) const;

  // Whether a header's fingerprint and bytes 2 and 3 are among the trojan
  // signatures (none when virscan.trj was not loaded).
  bool TrojanPreselected(const std::uint8_t* header32) const;
  std::uint16_t TrojanCount() const { return trojan_count_; }

  // The name the entry-code file gives the bytes at a program's entry, of
  // which the file delivered the first `delivered`; nothing without a file.
  std::optional<std::string_view> EntryName(std::span<const std::uint8_t> entry,
                                            std::size_t delivered) const {
    return entry_.Match(entry, delivered);
  }

 private:
  struct File {
    std::string extension;
    bool found = false;
    std::string path;
    std::unique_ptr<SigDatabase> db;
  };
  const File* FileOf(std::string_view extension) const;
  // Reads virscan.ent into entry_; false when it was refused as untrusted.
  bool LoadEntry(const Search& search, Locator& locator, LoadResult* result);

  File files_[3];
  std::unordered_set<std::uint64_t> trojans_;
  std::uint16_t trojan_count_ = 0;
  EntSignatures entry_;
};

}  // namespace varnox

#endif  // VARNOX_SIGFILES_SIGNATURE_SET_H_
