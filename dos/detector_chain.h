// The chain of entry-code detectors that the file scanner runs on the entry
// sample, in its fixed order, until one of them names something.
#ifndef VARNOX_DOS_DETECTOR_CHAIN_H_
#define VARNOX_DOS_DETECTOR_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/sample.h"
#include "text/bounded_string.h"

namespace varnox {

// The sample the detectors examine and what else they may be given. The
// sample is a reference taken at construction, so an input cannot be made
// without one.
class PairIndex;

struct ChainInput {
  explicit ChainInput(Sample& s) : sample(s) {}

  Sample& sample;
  std::uint16_t sample_length = 0;
  bool heuristics = false;
  bool program_file = false;  // IsProgramFile of the scan path
  // The pair index of the sample, which the run below sets for its steps.
  PairIndex* pairs = nullptr;
};

// One step: the detector runs only when its condition, if it has one,
// holds and its gate, if it has one, does not rule a verdict out. A gate is a cheap necessary
// condition, read mostly from the pair index: it returns false only where
// the detector would return empty and leave the sample as it is.
struct DetectorStep {
  const char* name;
  bool (*applies)(const ChainInput&);  // nullptr: always
  Str255 (*detect)(const ChainInput&);
  bool (*may_name)(const ChainInput&) = nullptr;
};

// The steps in the order they run.
std::span<const DetectorStep> DetectorChain();

// How the steps search the sample: through one pair index made for the run
// (dos/pair_index.h), or each search scanning alone, which the tests compare.
enum class ChainSearches { kIndexed, kPlain };

// The first non-empty verdict of the steps whose condition holds; empty when
// none names anything. A bracketed name ("[PKLite20]") also ends the chain.
Str255 RunDetectorChain(std::span<const DetectorStep> steps, const ChainInput& in,
                        ChainSearches searches = ChainSearches::kIndexed);
inline Str255 RunDetectorChain(const ChainInput& in) {
  return RunDetectorChain(DetectorChain(), in);
}

// The steps without heuristics and then, when they name nothing and
// in.heuristics is set, again with heuristics: what the file scanner runs,
// since heuristics only add (a name the exact detectors give stays). Both
// runs search through one pair index.
Str255 RunExactThenHeuristicChain(const ChainInput& in);

}  // namespace varnox

#endif  // VARNOX_DOS_DETECTOR_CHAIN_H_
