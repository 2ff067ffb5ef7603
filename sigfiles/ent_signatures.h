// The entry-code signature file (virscan.ent): per record a detection name
// and the 32 bytes found at a DOS program's entry, some of them wildcards,
// with the index that finds the record for an entry in one or two probes.
#ifndef VARNOX_SIGFILES_ENT_SIGNATURES_H_
#define VARNOX_SIGFILES_ENT_SIGNATURES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/bounded_string.h"

namespace varnox {

inline constexpr std::size_t kEntPatternSize = 32;
// A pattern with fewer fixed bytes would name too much ordinary code.
inline constexpr std::size_t kMinEntFixedBytes = 16;

// The 32 bytes at an entry; mask[i] is 0xFF where byte i must equal
// bytes[i] and 0 where any byte will do.
struct EntPattern {
  std::uint8_t bytes[kEntPatternSize] = {};
  std::uint8_t mask[kEntPatternSize] = {};

  std::size_t FixedCount() const;
  bool operator==(const EntPattern&) const = default;
};

// "4D 5A ?? ...": exactly 32 fields of two hex digits (either case) or "??",
// separated by single blanks. False for anything else.
bool ParseEntHex(std::string_view text, EntPattern* pattern);
// The pattern in that form, digits in upper case.
std::string EntHex(const EntPattern& pattern);

struct EntRecord {
  std::string name;
  EntPattern pattern;
};

// Whether the pattern matches the entry bytes of which the file delivered
// the first `delivered`: a byte the file did not deliver never equals a
// fixed byte, whatever the buffer holds there.
bool EntMatches(const EntPattern& pattern, std::span<const std::uint8_t> entry,
                std::size_t delivered);

// The records of a file, parsed once into an index keyed by each record's
// first two fixed bytes: a lookup probes once for every distinct pair of
// positions among the records (as a rule one, the first two bytes), and
// compares whole patterns only for the records that share those two bytes.
class EntSignatures {
 public:
  EntSignatures() = default;
  explicit EntSignatures(std::vector<EntRecord> records);

  // The name of the first record in file order that matches; nothing when
  // none does.
  std::optional<std::string_view> Match(std::span<const std::uint8_t> entry,
                                        std::size_t delivered) const;

  const std::vector<EntRecord>& records() const { return records_; }
  std::size_t size() const { return records_.size(); }

 private:
  // The records whose first two fixed bytes lie at positions first and
  // second, by the two bytes' values (first << 8 | second), sorted by key
  // and then by record number.
  struct Group {
    std::uint8_t first = 0, second = 0;
    std::vector<std::uint32_t> keys;     // the two byte values, sorted
    std::vector<std::uint32_t> records;  // the record of each key
  };
  std::vector<EntRecord> records_;
  std::vector<Group> groups_;
};

// The same answer as EntSignatures::Match by a plain walk over every record;
// the reference the index is tested against.
std::optional<std::string_view> MatchEntPlain(const std::vector<EntRecord>& records,
                                              std::span<const std::uint8_t> entry,
                                              std::size_t delivered);

// The signature file as built: line 1 free text, line 2 the version line,
// then lines that are blank or begin with "#" (kept for the source, skipped
// here) and record pairs: the key line in the form of ParseEntHex, then the
// name line in the encoded form of the other signature files.
enum class EntLoadStatus {
  kOk,
  kNoVersion,   // empty, or line 2 is not the version line
  kCorruptKey,  // a key line that is no pattern, or a name line that is no name
};

struct EntLoadResult {
  EntLoadStatus status = EntLoadStatus::kOk;
  std::vector<EntRecord> records;
  Str255 bad_line;  // the line that made the file corrupt
};

// Parses the bytes of a whole file; never prints, never exits.
EntLoadResult ParseEntSignatures(std::string_view bytes);

// Line 1 of a file the signature tool builds.
inline constexpr std::string_view kEntHeader =
    "Varnox entry-code signatures: the 32 bytes at a DOS program's entry";

}  // namespace varnox

#endif  // VARNOX_SIGFILES_ENT_SIGNATURES_H_
