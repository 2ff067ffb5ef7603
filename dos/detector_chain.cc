// The detector chain: its steps in order, and the run over them.
#include "dos/detector_chain.h"

#include "cascade/hook_code.h"
#include "dos/call_skip.h"
#include "dos/encrypted_com.h"
#include "dos/file_infector.h"
#include "dos/kit_virus.h"
#include "dos/overwriter.h"
#include "dos/packer.h"
#include "dos/sample.h"
#include "dos/small_family.h"
#include "dos/start_signature.h"

namespace varnox {
namespace {

bool Always(const ChainInput&) { return true; }
bool ProgramFile(const ChainInput& in) { return in.program_file; }
bool Heuristics(const ChainInput& in) { return in.heuristics; }

Str255 NameIf(bool found, const char* name) { return found ? Str255(name) : Str255(); }

constexpr SamplePtr kSample(0);
// The encrypted-COM detector counts its offsets from the byte after the entry.
constexpr SamplePtr kSampleFrom1(1);

using In = const ChainInput&;

// One row per step; a detector joins the chain only here.
constexpr DetectorStep kChain[] = {
    {"DetectHookCode", Always, [](In in) { return DetectHookCode(kSample, in.sample_length, in.heuristics); }},
    {"DetectEncryptedCom", Always, [](In in) { return DetectEncryptedCom(kSampleFrom1, in.heuristics); }},
    {"DetectKitVirus", Always, [](In in) { return DetectKitVirus(kSample, in.heuristics); }},
    {"DetectCallSkip", Always, [](In) { return DetectCallSkip(kSample); }},
    {"DetectOverwriter", Always, [](In in) { return DetectOverwriter(kSample, in.heuristics, in.sample_length); }},
    {"IsCybertech", Always, [](In) { return NameIf(IsCybertech(kSample), "Cybertech"); }},
    {"DetectLoopFamily", Always, [](In in) { return DetectLoopFamily(kSample, in.heuristics, in.sample_length); }},
    {"DetectMovChain", Always, [](In in) { return DetectMovChain(kSample, in.heuristics); }},
    {"DetectMoveBack", Always, [](In) { return DetectMoveBack(kSample, true); }},
    {"DetectTripleMov", Always, [](In) { return DetectTripleMov(kSample, true); }},
    {"DetectByteCrypt", Always, [](In in) { return DetectByteCrypt(kSample, in.heuristics); }},
    {"DetectNatas", ProgramFile, [](In in) { return DetectNatas(kSample, in.sample_length, in.heuristics); }},
    {"IsHaifa", ProgramFile, [](In) { return NameIf(IsHaifa(kSample), "Haifa"); }},
    {"DetectManzon", Always, [](In) { return DetectManzon(kSample); }},
    {"DetectFileInfector", Always, [](In in) { return DetectFileInfector(kSample, in.sample_length, in.heuristics); }},
    {"DetectPacker", Always, [](In in) { return DetectPacker(kSample, in.sample_length, in.heuristics); }},
    {"DetectStackDecoder", Heuristics, [](In) { return DetectStackDecoder(kSample); }},
    {"IsMalta", Heuristics, [](In) { return NameIf(IsMalta(kSample), "Malta"); }},
};

}  // namespace

std::span<const DetectorStep> DetectorChain() { return kChain; }

Str255 RunDetectorChain(std::span<const DetectorStep> steps, const ChainInput& in) {
  for (const DetectorStep& step : steps) {
    if (!step.applies(in)) continue;
    Str255 verdict = step.detect(in);
    if (!verdict.empty()) return verdict;
  }
  return Str255();
}

}  // namespace varnox
