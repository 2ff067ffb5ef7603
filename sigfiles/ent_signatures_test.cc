// The entry-code signatures: the pattern form, the file form, the index
// against the plain walk, and the file found and refused at load.
#include "sigfiles/ent_signatures.h"

#include <gtest/gtest.h>

#include <random>

#include "sigfiles/sig_test_support.h"
#include "sigfiles/sigdb.h"

namespace varnox {
namespace {

using testing_support::EncodedName;
using testing_support::SigDirTest;

// 32 bytes 00 01 02 ... 1F with the given positions made wildcards.
EntPattern Counting(std::initializer_list<int> wild = {}) {
  EntPattern p;
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    p.bytes[i] = static_cast<std::uint8_t>(i);
    p.mask[i] = 0xFF;
  }
  for (int i : wild) p.bytes[i] = p.mask[i] = 0;
  return p;
}

std::string EntFile(const std::vector<std::pair<std::string, std::string>>& records,
                    const std::string& version = std::string(kSigVersion)) {
  std::string text = std::string(kEntHeader) + "\n" + version + "\n# a comment\n\n";
  for (const auto& [hex, name] : records) text += hex + "\n" + EncodedName(name) + "\n";
  return text;
}

TEST(EntPattern, HexFormRoundTripsAndRefusesOtherForms) {
  // Three wildcards out of 32 leave 29 fixed bytes; the first 15 characters cover the first five
  // fields.
  EntPattern p = Counting({0, 7, 31});
  std::string hex = EntHex(p);
  EXPECT_EQ(hex.substr(0, 15), "?? 01 02 03 04 ");
  EXPECT_EQ(hex.substr(hex.size() - 5), "1E ??");
  EXPECT_EQ(p.FixedCount(), 29u);
  EntPattern back;
  ASSERT_TRUE(ParseEntHex(hex, &back));
  EXPECT_EQ(back, p);
  std::string lower = hex;
  lower[4] = 'a';  // "0a" in place of "01"
  ASSERT_TRUE(ParseEntHex(lower, &back));
  EXPECT_EQ(back.bytes[1], 0x0A);
  const std::string bad[] = {
      hex.substr(0, hex.size() - 3),   // 31 bytes
      hex + " 20",                     // 33 bytes
      "?0" + hex.substr(2),            // half a wildcard
      "0G" + hex.substr(2),            // no hex digit
      hex.substr(0, 2) + "  " + hex.substr(4),  // two blanks, one byte short
      hex.substr(0, 2) + "\t" + hex.substr(3),  // a TAB between fields
      "",
  };
  // Each form must be refused. The 95-character length check, 32 * 3 - 1, catches the 31- and
  // 33-field forms. The others keep the length and fail on a field or on a separator.
  for (const std::string& text : bad) EXPECT_FALSE(ParseEntHex(text, &back)) << text;
}

TEST(EntPattern, BytesPastWhatTheFileDeliveredNeverMatchAFixedByte) {
  // Only positions 0 to 19 are fixed, so delivered 20 reaches every fixed byte and 19 misses
  // position 19; 5000 is clamped to the 32-byte span.
  EntPattern p = Counting({20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  std::uint8_t entry[kEntPatternSize];
  for (std::size_t i = 0; i < kEntPatternSize; ++i) entry[i] = static_cast<std::uint8_t>(i);
  struct Case {
    std::size_t delivered;
    bool matches;
  } cases[] = {{32, true}, {20, true}, {19, false}, {0, false}, {5000, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(EntMatches(p, entry, c.delivered), c.matches) << c.delivered;
    // The index must give the same answer as EntMatches for each delivered count, since its anchor
    // check skips groups the entry does not reach.
    EntSignatures index({{"X", p}});
    EXPECT_EQ(index.Match(entry, c.delivered).has_value(), c.matches) << c.delivered;
  }
  // A span shorter than the pattern ends the bytes as well.
  EXPECT_FALSE(EntMatches(p, std::span(entry, 10), 32));
  // A 10-byte span stops short of the fixed bytes up to 19; a 20-byte span covers them all.
  EXPECT_TRUE(EntMatches(p, std::span(entry, 20), 32));
  // A wildcard matches whatever lies there.
  entry[25] = 0x77;
  EXPECT_TRUE(EntMatches(p, entry, 32));
  entry[3] = 0x77;
  EXPECT_FALSE(EntMatches(p, entry, 32));
}

TEST(EntSignatures, FirstRecordInFileOrderWins) {
  EntPattern wide = Counting({0, 1, 2, 3});  // anchored at 4 and 5
  EntPattern exact = Counting();              // anchored at 0 and 1
  std::uint8_t entry[kEntPatternSize];
  for (std::size_t i = 0; i < kEntPatternSize; ++i) entry[i] = static_cast<std::uint8_t>(i);
  // Wide lies in group (4,5) and Exact in group (0,1). Group (0,1) is walked first and finds
  // Exact, record 1; group (4,5) then finds Wide, record 0, which is lower and so wins.
  EXPECT_EQ(EntSignatures({{"Wide", wide}, {"Exact", exact}}).Match(entry, 32), "Wide");
  EXPECT_EQ(EntSignatures({{"Exact", exact}, {"Wide", wide}}).Match(entry, 32), "Exact");
  // Identical patterns share one key in one group; ties are sorted by record number, so A is tried
  // first.
  EXPECT_EQ(EntSignatures({{"A", exact}, {"B", exact}}).Match(entry, 32), "A");
  // With no records, best starts at 0, which equals the record count, so nothing is returned.
  EXPECT_FALSE(EntSignatures().Match(entry, 32).has_value());
}

// The index must give the plain walk's answer for every entry: random
// records over a small alphabet (so that anchors collide), some with few or
// no fixed bytes, against entries made from records and at random.
TEST(EntSignatures, IndexAgreesWithThePlainWalk) {
  // A fixed seed makes each failure repeatable from the round and probe it reports.
  std::mt19937 rng(20261216);
  // Only three values, so anchor keys collide and groups hold several records.
  auto byte = [&rng] { return static_cast<std::uint8_t>(rng() % 3); };
  for (int round = 0; round < 200; ++round) {
    std::vector<EntRecord> records;
    int n = static_cast<int>(rng() % 40);
    for (int r = 0; r < n; ++r) {
      EntRecord record;
      record.name = "R" + std::to_string(r);
      // A byte is fixed when a draw of 0 to 99 reaches wild_share. A share of 0 fixes all 32
      // bytes; a high share can leave fewer than two, which sends the record to the group with no
      // anchors.
      int wild_share = static_cast<int>(rng() % 100);
      for (std::size_t i = 0; i < kEntPatternSize; ++i) {
        bool fixed = static_cast<int>(rng() % 100) >= wild_share;
        // Mostly fixed near the start, as entries are; sometimes leading
        // wildcards move the anchors.
        if (i < 6 && rng() % 4 == 0) fixed = !fixed;
        if (!fixed) continue;
        record.pattern.mask[i] = 0xFF;
        record.pattern.bytes[i] = byte();
      }
      records.push_back(record);
    }
    EntSignatures index(records);
    for (int probe = 0; probe < 300; ++probe) {
      std::uint8_t entry[40];
      for (std::uint8_t& b : entry) b = byte();
      // Half the probes copy a record's fixed bytes into the entry, so matches are common rather
      // than rare.
      if (!records.empty() && rng() % 2 == 0) {
        const EntPattern& p = records[rng() % records.size()].pattern;
        for (std::size_t i = 0; i < kEntPatternSize; ++i)
          if (p.mask[i] != 0) entry[i] = p.bytes[i];
      }
      // A third of the probes deliver 0 to 33 bytes; the rest deliver 5001, more than any span, so
      // only the span limits them.
      std::size_t delivered = rng() % 3 == 0 ? rng() % 34 : 5001;
      std::size_t span = rng() % 5 == 0 ? rng() % 40 : 40;
      std::span<const std::uint8_t> bytes(entry, span);
      // Comparing the whole optionals checks the name as well, so both walks must pick the same
      // record, not just agree that one matches.
      ASSERT_EQ(index.Match(bytes, delivered), MatchEntPlain(records, bytes, delivered))
          << "round " << round << " probe " << probe;
    }
  }
}

TEST(EntFile, ParsesRecordsSkippingCommentsAndBlankLines) {
  EntLoadResult r = ParseEntSignatures(
      EntFile({{EntHex(Counting()), "Test.One"}, {EntHex(Counting({3})), "Test.Two"}}));
  ASSERT_EQ(r.status, EntLoadStatus::kOk);
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].name, "Test.One");
  EXPECT_EQ(r.records[1].pattern, Counting({3}));
  // Only the two header lines: no records, no error.
  EXPECT_EQ(ParseEntSignatures(EntFile({})).status, EntLoadStatus::kOk);
}

TEST(EntFile, CorruptAndWrongVersionFilesAreTold) {
  struct Case {
    const char* what;
    std::string bytes;
    EntLoadStatus status;
    std::string bad_line;
  } cases[] = {
      {"empty", "", EntLoadStatus::kNoVersion, ""},
      {"wrong version", EntFile({}, "Internal DB Version 2.00 # "), EntLoadStatus::kNoVersion,
       std::string(kEntHeader)},
      {"a short key", EntFile({{"4D 5A", "X"}}), EntLoadStatus::kCorruptKey, "4D 5A"},
      {"a key without its name line", EntFile({}) + EntHex(Counting()) + "\n",
       EntLoadStatus::kCorruptKey, EntHex(Counting())},
      {"a name line that is no name", EntFile({}) + EntHex(Counting()) + "\n00ZZ\n",
       EntLoadStatus::kCorruptKey, EntHex(Counting())},
  };
  for (const Case& c : cases) {
    EntLoadResult r = ParseEntSignatures(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.bad_line.view(), c.bad_line) << c.what;
    // Every failure returns no records, even after valid ones have been read.
    EXPECT_TRUE(r.records.empty()) << c.what;
  }
}

class EntLoadTest : public SigDirTest {};

TEST_F(EntLoadTest, FoundLikeTheOtherFilesAndMissingMeansNoRecords) {
  std::uint8_t entry[kEntPatternSize];
  for (std::size_t i = 0; i < kEntPatternSize; ++i) entry[i] = static_cast<std::uint8_t>(i);
  // With no signature file written, loading still succeeds with zero records and no name for the
  // entry.
  EXPECT_EQ(Load().entry, EntLoadStatus::kOk);
  EXPECT_EQ(set_.RecordCount("ent"), 0u);
  EXPECT_FALSE(set_.EntryName(entry, 32).has_value());

  Write("virscan.ent", EntFile({{EntHex(Counting()), "By.Name"}}));
  EXPECT_EQ(Load().entry, EntLoadStatus::kOk);
  EXPECT_EQ(set_.RecordCount("ent"), 1u);
  EXPECT_EQ(set_.EntryName(entry, 32), "By.Name");

  // The program's own path + ".ent" comes first.
  Write("varnox.ent", EntFile({{EntHex(Counting()), "By.Program"}, {EntHex(Counting()), "B"}}));
  Load();
  // Two records, not three: once varnox.ent is found, virscan.ent's record is not added.
  EXPECT_EQ(set_.RecordCount("ent"), 2u);
  EXPECT_EQ(set_.EntryName(entry, 32), "By.Program");
}

TEST_F(EntLoadTest, CorruptFileIsToldAndHoldsNoRecords) {
  // The first record is valid. The short key after it still leaves the set with no records.
  Write("virscan.ent", EntFile({{EntHex(Counting()), "A"}}) + "4D 5A\n" + EncodedName("B") + "\n");
  SignatureSet::LoadResult r = Load();
  EXPECT_EQ(r.entry, EntLoadStatus::kCorruptKey);
  EXPECT_EQ(r.entry_bad_line.view(), "4D 5A");
  EXPECT_EQ(set_.RecordCount("ent"), 0u);
  Write("virscan.ent", "");
  EXPECT_EQ(Load().entry, EntLoadStatus::kNoVersion);
}

TEST_F(EntLoadTest, FileOthersMayWriteIsRefused) {
  Write("virscan.ent", EntFile({}));
  ::chmod(Path("virscan.ent").c_str(), 0666);
  // Mode 0666 lets other users write the file; the load reports its path and a nonempty reason.
  SignatureSet::LoadResult r = Load();
  EXPECT_EQ(r.untrusted_path, Path("virscan.ent"));
  EXPECT_FALSE(r.untrusted_reason.empty());
}

}  // namespace
}  // namespace varnox
