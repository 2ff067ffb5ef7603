// A signature file parsed once into memory, and the name lookup over it.
//
// This is the pure half of the reader: it never prints and never ends the
// program. It reports what a read of the file from the top would have run
// into (a wrong version line, a name line that is not hex) as a status;
// SignatureSet hands it on as a value, and the report side reports it.
#ifndef VARNOX_SIGFILES_SIGDB_H_
#define VARNOX_SIGFILES_SIGDB_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/bounded_string.h"

namespace varnox {

// Every signature file must begin its second line with this text.
inline constexpr std::string_view kSigVersion = "Internal DB Version 3.01 # ";

// A record as the file holds it: views into the bytes the database keeps,
// each line without its line end and cut at 255 bytes. The name line is
// decoded only when a lookup gives its name (SigDatabase::Name).
struct SigRecord {
  std::string_view key;
  std::string_view name_line;
};

class SigDatabase {
 public:
  // Parses the bytes of a whole signature file, which it keeps.
  explicit SigDatabase(std::string&& bytes);
  explicit SigDatabase(std::string_view bytes) : SigDatabase(std::string(bytes)) {}
  SigDatabase(const SigDatabase&) = delete;
  SigDatabase& operator=(const SigDatabase&) = delete;

  bool version_ok() const { return version_ok_; }
  // The records in file order, up to (not including) the first record whose
  // name line does not decode.
  const std::vector<SigRecord>& records() const { return records_; }
  // The decoded name of records()[i].
  Str255 Name(std::size_t i) const;
  // True when such a record follows the ones above.
  bool has_bad_name() const { return bad_name_; }

  // Index of the first record keyed `key`, or -1. The first few records are
  // compared in turn (the start-up's self-test finds its key in the first);
  // the index of every key is built at the first lookup that goes past them.
  long FirstExact(std::string_view key) const;

  // Calls visit(index) in file order for every record below `end` whose
  // left part (the key before its first "//") first occurs in text at a
  // position from 1 to its own length + 1; visit returns false to stop.
  // These are the only records partial matching can act on. The left parts
  // are sorted at the first lookup that reaches past the first few records
  // (the start-up's self-test stops at the first one and needs none), so a
  // lookup narrows a range per byte of the text instead of walking the
  // records.
  template <typename Visit>
  void ForEachLeftMatch(std::string_view text, std::size_t end, Visit visit) const;
  // Below this many records a lookup walks them instead of the index.
  static constexpr std::size_t kWalkedRecords = 32;

  // Position of the "//" that splits a record's key for partial matching
  // (1-based; 255 for a long key without one), 0 when the record takes no
  // part in partial matching.
  static std::size_t SplitPosition(std::string_view key);

 private:
  // A run of equal left parts in left_order_: [begin, end).
  struct LeftRun {
    std::uint32_t begin;
    std::uint32_t end;
  };
  // The runs whose left part occurs where partial matching wants it; false
  // when there are more than `room`.
  bool MatchedRuns(std::string_view text, LeftRun* runs, std::size_t room,
                   std::size_t* count) const;
  // Every record below end that ForEachLeftMatch visits, in file order.
  template <typename Visit>
  void WalkLeftMatches(std::string_view text, std::size_t end, Visit visit) const;
  // Sorts the left parts, once; threads that ask meanwhile wait for it.
  void BuildLeftIndex() const;
  // Indexes every key by its first record, once, the same way.
  void BuildExactIndex() const;

  // Everything below views these bytes, which never change after parsing.
  const std::string bytes_;
  bool version_ok_ = false;
  bool bad_name_ = false;
  std::vector<SigRecord> records_;
  mutable std::once_flag exact_index_once_;
  mutable std::unordered_map<std::string_view, std::uint32_t> first_by_key_;
  // The records that take part in partial matching, ordered by left part and
  // then by index; lefts_[k] is the left part of record left_order_[k].
  // Built by BuildLeftIndex; never changed after.
  mutable std::once_flag left_index_once_;
  mutable std::vector<std::string_view> lefts_;
  mutable std::vector<std::uint32_t> left_order_;
};

template <typename Visit>
void SigDatabase::WalkLeftMatches(std::string_view text, std::size_t end, Visit visit) const {
  Str255 bounded(text);
  for (std::size_t i = 0; i < end && i < records_.size(); ++i) {
    std::size_t p = SplitPosition(records_[i].key);
    if (p == 0) continue;
    std::size_t at = bounded.Pos(records_[i].key.substr(0, p - 1));
    if (at >= 1 && at <= p && !visit(i)) return;
  }
}

template <typename Visit>
void SigDatabase::ForEachLeftMatch(std::string_view text, std::size_t end, Visit visit) const {
  if (end <= kWalkedRecords) {
    WalkLeftMatches(text, end, visit);
    return;
  }
  BuildLeftIndex();
  constexpr std::size_t kRoom = 512;
  LeftRun runs[kRoom];
  std::size_t count = 0;
  if (!MatchedRuns(text, runs, kRoom, &count)) {
    // More distinct left parts match than the buffer holds, which takes a
    // text built against the file: every record is tried instead.
    WalkLeftMatches(text, end, visit);
    return;
  }
  // Each record has one left part, so the runs are disjoint and each is in
  // file order: merging them by index gives the file order.
  for (;;) {
    std::size_t best = kRoom;
    for (std::size_t n = 0; n < count; ++n)
      if (runs[n].begin < runs[n].end &&
          (best == kRoom || left_order_[runs[n].begin] < left_order_[runs[best].begin]))
        best = n;
    if (best == kRoom || left_order_[runs[best].begin] >= end) return;
    std::uint32_t record = left_order_[runs[best].begin++];
    if (!visit(record)) return;
  }
}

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

#endif  // VARNOX_SIGFILES_SIGDB_H_
