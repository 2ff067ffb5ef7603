// The detector chain: its steps in order, and the run over them.
#include "dos/detector_chain.h"

#include <algorithm>

#include "cascade/hook_code.h"
#include "dos/call_skip.h"
#include "dos/encrypted_com.h"
#include "dos/file_infector.h"
#include "dos/kit_virus.h"
#include "dos/overwriter.h"
#include "dos/packer.h"
#include "dos/pair_index.h"
#include "dos/sample.h"
#include "dos/small_family.h"
#include "dos/start_signature.h"

namespace varnox {
namespace {

// Steps that run on every sample have no condition, and so no call to make.
constexpr bool (*Always)(const ChainInput&) = nullptr;
bool ProgramFile(const ChainInput& in) { return in.program_file; }
bool Heuristics(const ChainInput& in) { return in.heuristics; }

Str255 NameIf(bool found, const char* name) { return found ? Str255(name) : Str255(); }

// Offset k of the input's sample, with its pair index.
SamplePtr At(const ChainInput& in, std::int64_t k) { return SamplePtr(in.sample, k, in.pairs); }

using In = const ChainInput&;

// One row per step; a detector joins the chain only here. The encrypted-COM
// detector counts its offsets from the byte after the entry.
constexpr DetectorStep kChain[] = {
    {"DetectHookCode", Always, [](In in) { return DetectHookCode(At(in, 0), in.sample_length, in.heuristics); },
     [](In in) { return MayNameHookCode(At(in, 0), in.sample_length); }},
    {"DetectEncryptedCom", Always, [](In in) { return DetectEncryptedCom(At(in, 1), in.heuristics); }},
    {"DetectKitVirus", Always, [](In in) { return DetectKitVirus(At(in, 0), in.heuristics); }},
    {"DetectCallSkip", Always, [](In in) { return DetectCallSkip(At(in, 0)); }},
    {"DetectOverwriter", Always, [](In in) { return DetectOverwriter(At(in, 0), in.heuristics, in.sample_length); },
     [](In in) { return MayNameOverwriter(At(in, 0), in.sample_length); }},
    {"IsCybertech", Always, [](In in) { return NameIf(IsCybertech(At(in, 0)), "Cybertech"); }},
    {"DetectLoopFamily", Always, [](In in) { return DetectLoopFamily(At(in, 0), in.heuristics, in.sample_length); }},
    {"DetectMovChain", Always, [](In in) { return DetectMovChain(At(in, 0), in.heuristics); }},
    {"DetectMoveBack", Always, [](In in) { return DetectMoveBack(At(in, 0), true); }},
    {"DetectTripleMov", Always, [](In in) { return DetectTripleMov(At(in, 0), true); }},
    {"DetectByteCrypt", Always, [](In in) { return DetectByteCrypt(At(in, 0), in.heuristics); }},
    {"DetectNatas", ProgramFile, [](In in) { return DetectNatas(At(in, 0), in.sample_length, in.heuristics); }},
    {"IsHaifa", ProgramFile, [](In in) { return NameIf(IsHaifa(At(in, 0)), "Haifa"); }},
    {"DetectManzon", Always, [](In in) { return DetectManzon(At(in, 0)); }},
    {"DetectFileInfector", Always, [](In in) { return DetectFileInfector(At(in, 0), in.sample_length, in.heuristics); },
     [](In in) { return MayNameFileInfector(At(in, 0), in.sample_length); }},
    {"DetectPacker", Always, [](In in) { return DetectPacker(At(in, 0), in.sample_length, in.heuristics); }},
    {"DetectStackDecoder", Heuristics, [](In in) { return DetectStackDecoder(At(in, 0)); }},
    {"IsMalta", Heuristics, [](In in) { return NameIf(IsMalta(At(in, 0)), "Malta"); }},
};

}  // namespace

std::span<const DetectorStep> DetectorChain() { return kChain; }

namespace {

Str255 RunSteps(std::span<const DetectorStep> steps, const ChainInput& in) {
  for (const DetectorStep& step : steps) {
    if (step.applies != nullptr && !step.applies(in)) continue;
    if (step.may_name != nullptr && !step.may_name(in)) continue;
    Str255 verdict = step.detect(in);
    if (!verdict.empty()) return verdict;
  }
  return Str255();
}

// How far past the sample length the index reaches: the searches that
// follow a match look up to 128 bytes on from it, wherever it lies; any
// search beyond this scans. The Natas detector, which runs on program
// files only, looks up to offset 513 whatever the length.
constexpr std::int64_t kIndexReach = 256;
constexpr std::int64_t kIndexAtLeast = 513;

// The index of the input's sample over the places its steps search.
PairIndex IndexFor(const ChainInput& in) {
  const std::int64_t reach = static_cast<std::int64_t>(in.sample_length) + kIndexReach;
  return PairIndex(in.sample.bytes, in.program_file ? std::max(reach, kIndexAtLeast) : reach);
}

}  // namespace

Str255 RunDetectorChain(std::span<const DetectorStep> steps, const ChainInput& in,
                        ChainSearches searches) {
  ChainInput run = in;
  if (searches == ChainSearches::kPlain) {
    run.pairs = nullptr;
    return RunSteps(steps, run);
  }
  PairIndex index = IndexFor(in);
  run.pairs = &index;
  return RunSteps(steps, run);
}

// A step of the first run that rewrites the sample invalidates the index,
// so the second run then scans, as a new index of the rewritten bytes would
// let it find the same places.
Str255 RunExactThenHeuristicChain(const ChainInput& in) {
  ChainInput run = in;
  PairIndex index = IndexFor(in);
  run.pairs = &index;
  run.heuristics = false;
  Str255 verdict = RunSteps(DetectorChain(), run);
  if (verdict.empty() && in.heuristics) {
    run.heuristics = true;
    verdict = RunSteps(DetectorChain(), run);
  }
  return verdict;
}

}  // namespace varnox
