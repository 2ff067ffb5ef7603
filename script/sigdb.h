// A signature file parsed once into memory, and the name lookup over it.
//
// This is the pure half of the reader: it never prints and never ends the
// program. It reports what a read of the file from the top would have run
// into (a wrong version line, a name line that is not hex) as a status, and
// the outer layer in sigfile.cc turns that into the fatal report.
#ifndef VARNOX_SCRIPT_SIGDB_H_
#define VARNOX_SCRIPT_SIGDB_H_

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/text/bounded_string.h"

namespace varnox {

// Every signature file must begin its second line with this text.
inline constexpr std::string_view kSigVersion = "Internal DB Version 3.01 # ";

struct SigRecord {
  Str255 key;
  Str255 name;  // decoded
};

class SigDatabase {
 public:
  // Parses the bytes of a whole signature file.
  explicit SigDatabase(std::string_view bytes);
  SigDatabase(const SigDatabase&) = delete;
  SigDatabase& operator=(const SigDatabase&) = delete;

  bool version_ok() const { return version_ok_; }
  // The records in file order, up to (not including) the first record whose
  // name line does not decode.
  const std::vector<SigRecord>& records() const { return records_; }
  // True when such a record follows the ones above.
  bool has_bad_name() const { return bad_name_; }

  // Index of the first record keyed `key`, or -1.
  long FirstExact(std::string_view key) const;

 private:
  bool version_ok_ = false;
  bool bad_name_ = false;
  std::vector<SigRecord> records_;
  // Views into records_, which never changes after parsing.
  std::unordered_map<std::string_view, std::uint32_t> first_by_key_;
};

enum class SigLookupStatus {
  kOk,
  kWrongVersion,  // "Incorrect Signature file found, please update!"
  kBadHex,        // "Internal hex decode error found!"
};

struct SigLookupResult {
  SigLookupStatus status = SigLookupStatus::kOk;
  Str255 name;
};

// What the record loop finds for search_text: the first exact match, or for
// "wsm" files (partial = true) the names collected by partial matching, then
// the heuristic name and the size decoration.
SigLookupResult LookupSigName(const SigDatabase& db, bool partial, std::string_view search_text,
                              std::int64_t size, std::uint16_t score, bool heuristics);

// False when a "wsm" lookup of search_text ends before the file is read:
// no "//" at position 2 or later, and shorter than 254 bytes.
bool WsmSearchTextUsable(std::string_view search_text);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SIGDB_H_
