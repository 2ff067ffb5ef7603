// Signature lookups: exact keys, partial keys and the index built once.
#include "sigfiles/sigdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sigfiles/sig_lines.h"
#include "sigfiles/signame.h"

namespace varnox {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

std::string NameLine(const std::string& name) {
  std::string line, error;
  EXPECT_TRUE(EncodeSigName(name, &line, &error)) << error;
  return line;
}

std::string SigFileText(const Records& records, const std::string& eol = "\n",
                        const std::string& version = std::string(kSigVersion)) {
  std::string text = "header" + eol + version + eol;
  for (const auto& [key, name] : records) text += key + eol + NameLine(name) + eol;
  return text;
}

SigLookupResult Lookup(const std::string& file, bool partial, std::string_view text,
                       std::int64_t size = 0, std::uint16_t score = 0, bool heuristics = false) {
  SigDatabase db(file);
  return LookupSigName(db, partial, text, size, score, heuristics);
}

std::string Name(const std::string& file, bool partial, std::string_view text) {
  SigLookupResult r = Lookup(file, partial, text);
  EXPECT_EQ(r.status, SigLookupStatus::kOk);
  return r.name.str();
}

TEST(SigLookup, ExactMatchIsWholeLineAndCaseSensitive) {
  std::string file = SigFileText({{"ABC", "Upper"}, {"ABCD", "Longer"}});
  EXPECT_EQ(Name(file, false, "ABC"), "Upper");
  EXPECT_EQ(Name(file, false, "ABCD"), "Longer");
  EXPECT_EQ(Name(file, false, "abc"), "");
  EXPECT_EQ(Name(file, false, "AB"), "");
  EXPECT_EQ(Name(file, false, "ABC "), "");
}

TEST(SigLookup, FirstOfEqualKeysWins) {
  std::string file = SigFileText({{"K", "First"}, {"X", "Other"}, {"K", "Second"}});
  EXPECT_EQ(Name(file, false, "K"), "First");
}

TEST(SigLookup, WsmPartialMatching) {
  const std::string text = "0A0B1C//12AB34CD";
  struct Case {
    Records records;
    std::string expected;
  } cases[] = {
      {{{"0A0B//12AB", "A"}}, "A"},
      {{{"0A0B//FFFF", "B"}}, ""},  // left part shorter than 15: nothing
      {{{"0A0B//12AB", "A"}, {"1C//34CD", "B"}}, "A"},  // "1C" lies beyond its p = 3
      {{{"0A0B//12AB", "A"}, {"0A//12AB34", "B"}}, "A+B"},
      // An exact match later in the file replaces what was collected.
      {{{"0A0B//12AB", "A"}, {"0A//12AB34", "B"}, {text, "Exact"}}, "Exact"},
      // ... and ends the loop: records after it add nothing.
      {{{text, "Exact"}, {"0A0B//12AB", "A"}}, "Exact"},
      {{{"0A0B//12AB", "Kalamar.A"}, {"0A//12AB34", "B"}}, "Kalamar.A"},
      {{{"//12AB", "EmptyLeft"}}, ""},
      {{{"0A0B", "NoSlashes"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(SigFileText(c.records), true, text), c.expected);
}

TEST(SigLookup, WsmLongLeftPartAloneGivesModified) {
  const std::string text = "0123456789ABCDEF//1234";
  std::string file = SigFileText({{"0123456789ABCDE//FFFF", "Long"}, {"0123//1234", "Later"}});
  EXPECT_EQ(Name(file, true, text), "Long (modified)");
  // Fourteen characters are not enough.
  file = SigFileText({{"0123456789ABCD//FFFF", "Long"}});
  EXPECT_EQ(Name(file, true, text), "");
}

TEST(SigLookup, WsmLeftPartMustStartByItsOwnLengthPlusOne) {
  std::string file = SigFileText({{"0A0B//12AB", "A"}});
  EXPECT_EQ(Name(file, true, "xxxx0A0B//12AB"), "A");   // at position 5 = p
  EXPECT_EQ(Name(file, true, "xxxxx0A0B//12AB"), "");   // at position 6
}

TEST(SigLookup, WsmKeyWithoutSlashesOfMoreThan253Bytes) {
  std::string key(254, 'a');
  std::string file = SigFileText({{key, "Huge"}});
  // p = 255: the left part is all 254 bytes, the right part is empty.
  EXPECT_EQ(Name(file, true, key + "//x"), "Huge (modified)");
  EXPECT_EQ(Name(file, true, std::string(253, 'a') + "//"), "");
}

TEST(SigLookup, WsmSearchTextUsable) {
  EXPECT_FALSE(WsmSearchTextUsable("//1234"));
  EXPECT_FALSE(WsmSearchTextUsable("1234"));
  EXPECT_FALSE(WsmSearchTextUsable(std::string(253, 'x')));
  EXPECT_TRUE(WsmSearchTextUsable(std::string(254, 'x')));
  EXPECT_TRUE(WsmSearchTextUsable("a//"));
  EXPECT_TRUE(WsmSearchTextUsable("//a//b"));
}

TEST(SigLookup, HeuristicName) {
  std::string file = SigFileText({{"K", "Known"}});
  struct Case {
    std::string text;
    std::uint16_t score;
    bool heuristics;
    std::string expected;
  } cases[] = {
      {"none", 151, true, "VBS.Unknown.R151"},
      {"none", 150, true, ""},
      {"none", 1500, true, "VBS.Unknown.R1.500"},
      {"none", 1500, false, ""},
      {"K", 1500, true, "Known"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lookup(file, false, c.text, 0, c.score, c.heuristics).name, c.expected) << c.score;
}

TEST(SigLookup, LoveLetterAndZuluCarryTheSize) {
  std::string file = SigFileText({{"L", "VBS.LoveLetter.A"}, {"Z", "I-Worm.Zulu"}, {"O", "Other"}});
  EXPECT_EQ(Lookup(file, false, "L", 12345).name, "VBS.LoveLetter.A/12.345");
  EXPECT_EQ(Lookup(file, false, "Z", 12345).name, "I-Worm.Zulu/12.345");
  EXPECT_EQ(Lookup(file, false, "Z", 0).name, "I-Worm.Zulu/0");
  EXPECT_EQ(Lookup(file, false, "L", 5000000000).name, "VBS.LoveLetter.A/5.000.000.000");
  EXPECT_EQ(Lookup(file, false, "O", 12345).name, "Other");
}

TEST(SigFileLines, CrLfAndLfReadAlike) {
  Records records = {{"ABC", "One"}, {"0A//0B", "Two"}};
  for (const std::string& eol : {std::string("\n"), std::string("\r\n")}) {
    std::string file = SigFileText(records, eol);
    EXPECT_EQ(Name(file, false, "ABC"), "One");
    EXPECT_EQ(Name(file, true, "0A//0B"), "Two");
  }
  // A CR that does not stand before the LF belongs to the line.
  std::string file = "h\n" + std::string(kSigVersion) + "\nA\rB\n" + NameLine("CR") + "\n";
  EXPECT_EQ(Name(file, false, "A\rB"), "CR");
  EXPECT_EQ(Name(file, false, "AB"), "");
}

TEST(SigFileLines, TrailingBlankLinesFormEmptyRecords) {
  std::string file = SigFileText({{"ABC", "One"}}) + "\n\n\n";
  SigDatabase db(file);
  ASSERT_EQ(db.records().size(), 3u);  // three blank lines: one full, one half record
  EXPECT_FALSE(db.has_bad_name());
  EXPECT_EQ(Name(file, false, "ABC"), "One");
  EXPECT_EQ(Name(file, false, ""), "");
  // No line end after the last name line reads the same.
  std::string bare = SigFileText({{"ABC", "One"}});
  bare.pop_back();
  EXPECT_EQ(Name(bare, false, "ABC"), "One");
  EXPECT_EQ(SigDatabase(bare).records().size(), 1u);
}

TEST(SigFileLines, OnlyTheFirst255BytesOfALineCount) {
  std::string long_key(300, 'K');
  std::string name(126, 'x');
  // 254 digits of name, then bytes past the 255th that would be bad hex.
  std::string name_line = NameLine(name) + "ZZZZ";
  std::string file = "h\n" + std::string(kSigVersion) + "\n" + long_key + "\n" + name_line + "\n";
  SigDatabase db(file);
  ASSERT_EQ(db.records().size(), 1u);
  EXPECT_FALSE(db.has_bad_name());
  EXPECT_EQ(db.records()[0].key.size(), 255u);
  // The search text is cut at 255 bytes the same way.
  EXPECT_EQ(Name(file, false, long_key), name);
  EXPECT_EQ(Name(file, false, std::string(254, 'K')), "");
  // A long first line does not shift the version line.
  std::string shifted = std::string(400, 'h') + "\n" + std::string(kSigVersion) + "\nK\n" +
                        NameLine("N") + "\n";
  EXPECT_EQ(Name(shifted, false, "K"), "N");
}

TEST(SigFileVersion, SecondLineMustCarryTheVersion) {
  Records records = {{"K", "N"}};
  std::string ok_with_more = SigFileText(records, "\n", std::string(kSigVersion) + "2008-01-01");
  EXPECT_EQ(Name(ok_with_more, false, "K"), "N");
  const std::string wrong[] = {
      SigFileText(records, "\n", "Internal DB Version 3.00 # "),
      SigFileText(records, "\n", "Internal DB Version 3.01 #"),  // the blank is missing
      "header\nK\n" + NameLine("N") + "\n",                       // no version line at all
      "",
      "header only\n",
  };
  for (const std::string& file : wrong)
    EXPECT_EQ(Lookup(file, false, "K").status, SigLookupStatus::kWrongVersion) << file;
}

TEST(SigFileHex, BadNameLineStopsOnlyALookupThatReachesIt) {
  std::string file = "h\n" + std::string(kSigVersion) + "\n" + "A\n" + NameLine("First") + "\n" +
                     "B\n00ZZ\n" + "C\n" + NameLine("Third") + "\n";
  EXPECT_EQ(Name(file, false, "A"), "First");
  EXPECT_EQ(Lookup(file, false, "B").status, SigLookupStatus::kBadHex);
  EXPECT_EQ(Lookup(file, false, "C").status, SigLookupStatus::kBadHex);
  EXPECT_EQ(Lookup(file, false, "none").status, SigLookupStatus::kBadHex);
  EXPECT_EQ(Lookup(file, true, "A//x").status, SigLookupStatus::kBadHex);
  // A bad key pair alone is no error.
  std::string key_pair = "h\n" + std::string(kSigVersion) + "\nA\nZZ" + NameLine("x").substr(2) +
                         "\n";
  EXPECT_EQ(Lookup(key_pair, false, "A").status, SigLookupStatus::kOk);
}

// The record loop as a read of the file from the top runs it: every record
// in turn until the first exact match. The indexed lookup must agree.
std::string WalkedName(const Records& records, std::string_view search_text) {
  Str255 text(search_text), collected;
  for (const auto& [key_text, name] : records) {
    Str255 key(key_text);
    if (key == text) return name;
    std::size_t p = key.Pos("//");
    if (p == 0) {
      if (key.size() <= 253) continue;
      p = 255;
    }
    std::size_t at = text.Pos(key.Copy(1, p - 1));
    if (at < 1 || at > p) continue;
    if (collected.Contains("Kalamar") || collected.Contains("modified")) continue;
    std::string_view add;
    Str255 modified = Str255(name) + " (modified)";
    if (text.Pos(key.Copy(p, 255)) > 1)
      add = name;
    else if (p > 15)
      add = modified.view();
    else
      continue;
    if (!collected.empty()) collected += '+';
    collected += add;
  }
  return collected.str();
}

TEST(SigLookupIndex, AgreesWithTheRecordLoop) {
  std::mt19937 random(20240611);
  // Few distinct digits, so that left parts overlap, repeat and turn up at
  // odd offsets of the texts.
  // A byte from 128 up checks that the order of the index is unsigned.
  auto trail = [&](std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += "01AB\x80"[random() % 5];
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    Records records;
    std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) {
      std::string key;
      switch (random() % 6) {
        case 0: key = trail(254 + random() % 2); break;  // long, no "//"
        case 1: key = "//" + trail(random() % 6); break;  // empty left part
        case 2: key = trail(1 + random() % 20); break;    // short, no "//"
        default: key = trail(1 + random() % 24) + "//" + trail(random() % 8); break;
      }
      std::string name = "N" + std::to_string(i);
      if (random() % 15 == 0) name = "Kalamar." + name;
      records.push_back({key, name});
    }
    std::string file = SigFileText(records);
    SigDatabase db(file);
    for (int probe = 0; probe < 20; ++probe) {
      std::string text;
      if (probe % 4 == 0) {
        // A record's own key, or a known left part with something after it.
        const std::string& key = records[random() % count].first;
        text = probe % 8 == 0 ? key : key.substr(0, key.find("//")) + trail(random() % 6) + "//" +
                                           trail(random() % 10);
      } else {
        text = trail(random() % 30) + "//" + trail(random() % 12);
      }
      if (text.size() > 255) text.resize(255);
      SigLookupResult result = LookupSigName(db, true, text, 0, 0, false);
      ASSERT_EQ(result.status, SigLookupStatus::kOk);
      ASSERT_EQ(result.name.str(), WalkedName(records, text)) << "round " << round << " " << text;
    }
  }
}

TEST(SigLookupIndex, ManyMatchingLeftPartsStillInFileOrder) {
  // More distinct matching left parts than the lookup gathers at once, in a
  // shuffled file order: the result is still the one of the record loop.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (std::size_t i = 0; i < 250; ++i) text += alphabet[i % alphabet.size()];
  text += "//B";
  Records records;
  for (std::size_t start = 0; start < 3; ++start)
    for (std::size_t length = start + 1; length <= start + 200; ++length)
      records.push_back({text.substr(start, length) + (length % 2 ? "//B" : "//C"),
                         std::to_string(records.size())});
  std::shuffle(records.begin(), records.end(), std::mt19937(7));
  SigDatabase db(SigFileText(records));
  for (const std::string& probe : {text, text.substr(0, 40) + "//B", text.substr(1, 30) + "//C"})
    EXPECT_EQ(LookupSigName(db, true, probe, 0, 0, false).name.str(), WalkedName(records, probe));
}


// The records a lookup visits, through the index built at the first lookup
// that needs it or by the walk of the first few records, against the walk of
// every record: random files of up to 300 records, random ends below and
// above the walked count, visits cut short at random, and the first lookups
// made from several threads at once.
TEST(SigLookupIndex, LazyIndexVisitsWhatTheRecordWalkVisits) {
  std::mt19937 random(20261216);
  auto trail = [&](std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += "01AB\x80"[random() % 5];
    return s;
  };
  auto walked = [](const SigDatabase& db, const std::string& text, std::size_t end,
                   std::size_t stop_after) {
    std::vector<std::size_t> seen;
    Str255 bounded(text);
    for (std::size_t i = 0; i < end && i < db.records().size() && seen.size() < stop_after; ++i) {
      const Str255& key = db.records()[i].key;
      std::size_t p = SigDatabase::SplitPosition(key);
      if (p == 0) continue;
      std::size_t at = bounded.Pos(key.Copy(1, p - 1));
      if (at >= 1 && at <= p) seen.push_back(i);
    }
    return seen;
  };
  for (int round = 0; round < 60; ++round) {
    Records records;
    std::size_t count = 1 + random() % 300;
    for (std::size_t i = 0; i < count; ++i) {
      std::string key = random() % 8 == 0 ? trail(1 + random() % 20)
                                          : trail(1 + random() % 12) + "//" + trail(random() % 6);
      records.push_back({key, "N" + std::to_string(i)});
    }
    SigDatabase db(SigFileText(records));
    std::vector<std::string> texts;
    for (int probe = 0; probe < 30; ++probe) texts.push_back(trail(random() % 40) + "//" + trail(random() % 8));
    std::vector<std::size_t> ends, stops;
    for (int probe = 0; probe < 30; ++probe) {
      ends.push_back(random() % 2 ? random() % (SigDatabase::kWalkedRecords + 2) : random() % (count + 2));
      stops.push_back(random() % 3 == 0 ? 1 + random() % 4 : SIZE_MAX);
    }
    auto check = [&](std::size_t probe) {
      std::vector<std::size_t> seen;
      std::size_t stop_after = stops[probe];
      db.ForEachLeftMatch(texts[probe], ends[probe], [&](std::size_t i) {
        seen.push_back(i);
        return seen.size() < stop_after;
      });
      return seen == walked(db, texts[probe], ends[probe], stop_after);
    };
    // The first lookups race to build the index.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t probe = static_cast<std::size_t>(t); probe < texts.size(); probe += 4)
          if (!check(probe)) ++wrong;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
    for (std::size_t probe = 0; probe < texts.size(); ++probe)
      EXPECT_TRUE(check(probe)) << "round " << round << " " << texts[probe] << " end " << ends[probe];
  }
}

// The plain read of a signature file: every line copied into a bounded
// string and every name decoded as it is read.
struct PlainFile {
  bool version_ok = false;
  bool bad_name = false;
  Records records;
};

PlainFile PlainRead(const std::string& bytes) {
  PlainFile file;
  SigLineReader reader(bytes);
  reader.ReadLine();
  file.version_ok = reader.ReadLine().StartsWith(kSigVersion);
  while (file.version_ok && !reader.AtEnd()) {
    Str255 key = reader.ReadLine(), name;
    if (!DecodeSigName(reader.ReadLine(), &name)) {
      file.bad_name = true;
      break;
    }
    file.records.push_back({key.str(), name.str()});
  }
  return file;
}

// The lookup over the plain read: the record loop from the top (without the
// heuristic name and the size, which only follow it).
SigLookupResult PlainLookup(const PlainFile& file, bool partial, std::string_view search_text) {
  SigLookupResult result;
  if (!file.version_ok) {
    result.status = SigLookupStatus::kWrongVersion;
    return result;
  }
  Str255 text(search_text);
  auto exact = std::find_if(file.records.begin(), file.records.end(),
                            [&](const auto& record) { return record.first == text.view(); });
  if (exact == file.records.end() && file.bad_name)
    result.status = SigLookupStatus::kBadHex;
  else if (partial)
    result.name = std::string_view(WalkedName(file.records, text));
  else if (exact != file.records.end())
    result.name = std::string_view(exact->second);
  return result;
}

// Random signature files read as they are and looked up through their views,
// against the plain read of the same bytes: line ends of both kinds and
// stray CRs, lines past 255 bytes, equal keys, more records than the lookup
// compares in turn, name lines with bad or odd digits, wrong version lines,
// files without a last line end or with blank lines after it; the first
// lookups of each file made from several threads at once.
TEST(SigFileRecords, LookupsAgreeWithThePlainRead) {
  std::mt19937 random(20261216);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto trail = [&](std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += "01AB\x80/\r"[pick(7)];
    return s;
  };
  auto eol = [&] { return pick(3) == 0 ? std::string("\r\n") : std::string("\n"); };
  const std::string kNames[] = {"N", "Kalamar.N", "Trojan.N", "Worm.N", "VBS.N"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> keys;
    std::string bytes = (pick(8) == 0 ? std::string(300, 'h') : "header") + eol();
    bytes += (pick(12) == 0 ? std::string("Internal DB Version 3.00 # ") : std::string(kSigVersion)) +
             (pick(2) ? "x" : "") + eol();
    std::size_t count = pick(90);
    for (std::size_t i = 0; i < count; ++i) {
      std::string key;
      switch (pick(7)) {
        case 0: key = trail(250 + pick(60)); break;
        case 1: key = keys.empty() ? "K" : keys[pick(keys.size())]; break;
        case 2: key = trail(1 + pick(20)); break;
        default: key = trail(1 + pick(16)) + "//" + trail(pick(8)); break;
      }
      keys.push_back(key);
      std::string name_line = NameLine(kNames[pick(5)] + std::to_string(i));
      switch (pick(40)) {
        case 0: name_line[2 + pick(name_line.size() - 2)] = 'Z'; break;  // no hex: the file stops
        case 1: name_line[pick(2)] = 'Z'; break;                         // a bad key pair is none
        case 2: name_line += "7"; break;                                 // an odd digit is ignored
        case 3: name_line += std::string(300, 'Z'); break;               // past the 255th byte
        default: break;
      }
      bytes += key + eol() + name_line + eol();
    }
    if (pick(4) == 0 && !bytes.empty()) bytes.pop_back();
    if (pick(4) == 0) bytes += std::string(pick(4), '\n');
    PlainFile plain = PlainRead(bytes);
    SigDatabase db(bytes);
    ASSERT_EQ(db.version_ok(), plain.version_ok) << "round " << round;
    ASSERT_EQ(db.has_bad_name(), plain.bad_name) << "round " << round;
    ASSERT_EQ(db.records().size(), plain.records.size()) << "round " << round;
    for (std::size_t i = 0; i < plain.records.size(); ++i) {
      ASSERT_EQ(db.records()[i].key, plain.records[i].first) << "round " << round << " record " << i;
      ASSERT_EQ(db.Name(i).str(), plain.records[i].second) << "round " << round << " record " << i;
    }
    std::vector<std::pair<std::string, bool>> probes;  // search text, partial
    for (int probe = 0; probe < 40; ++probe) {
      std::string text;
      if (!keys.empty() && probe % 3 != 2) {
        text = keys[pick(keys.size())];
        if (probe % 3 == 1) text = text.substr(0, text.find("//")) + trail(pick(6)) + "//" + trail(pick(10));
      } else {
        text = trail(pick(30)) + "//" + trail(pick(12));
      }
      probes.push_back({text, pick(2) != 0});
    }
    auto agrees = [&](const std::pair<std::string, bool>& probe) {
      SigLookupResult got = LookupSigName(db, probe.second, probe.first, 0, 0, false);
      SigLookupResult want = PlainLookup(plain, probe.second, probe.first);
      return got.status == want.status && got.name == want.name;
    };
    // The first lookups race to build the key index.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < probes.size(); i += 4) wrong += agrees(probes[i]) ? 0 : 1;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
    for (const auto& probe : probes) ASSERT_TRUE(agrees(probe)) << "round " << round << " " << probe.first;
  }
}

}  // namespace
}  // namespace varnox
