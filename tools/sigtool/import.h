// `varnox-sig import`: turns a folder of collected samples into records of
// the script signature files, refusing keys that would name ordinary files,
// and measures how well the records name samples they were not made from.
#ifndef VARNOX_TOOLS_SIGTOOL_IMPORT_H_
#define VARNOX_TOOLS_SIGTOOL_IMPORT_H_

#include <cstddef>
#include <ostream>
#include <string>

namespace varnox::sigtool {

// How the prefix of a family record is chosen among those that cover the
// most samples of the family and name no other family's sample and no clean
// file: the shortest such prefix, the longest, or no family records at all.
enum class FamilyPrefix { kNone, kShortest, kLongest };

struct ImportOptions {
  std::string samples;   // folder the manifest paths are relative to
  std::string manifest;  // TSV with a header: path, sha256, extension, [label]
  std::string clean;     // folder of clean files; every file below it counts
  std::string wsm_source = "signatures/wsm.txt";
  std::string irc_source = "signatures/irc.txt";
  std::string sources = "signatures/sources.tsv";
  // The trojan signatures the scanner's other engines look samples up in.
  std::string trj_source = "signatures/trj.txt";
  std::string clean_keys;  // when set, every clean file's keys are listed there
  // When set, every examined held-out sample's fold, path, name and
  // verdicts (without -heur, with it) are listed there.
  std::string held_out;
  // The generic-key rules: a wsm key whose part before "//" is shorter, or
  // an irc key that is shorter, is refused.
  std::size_t min_wsm_left = 8;
  std::size_t min_irc_key = 24;
  FamilyPrefix family_prefix = FamilyPrefix::kShortest;
};

// Reads the samples and the clean corpus, measures the records over held-out
// folds, writes the two sources and the provenance file, and prints what it
// did and why to out. Returns the exit
// code of the tool: 0 done, 1 failed (err says why).
int RunImport(const ImportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varnox::sigtool

#endif  // VARNOX_TOOLS_SIGTOOL_IMPORT_H_
