// Arbitrary bytes as a whole file: the entry computation and the detector
// chain, with heuristics off and on, must neither crash nor read out of
// bounds, and must give the same verdict for the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/detector_chain.h"
#include "dos/entry.h"
#include "dos/sample.h"

namespace {

// What the file scanner reads: the header, then up to a sample's worth at the entry.
varnox::Str255 ExamineBytes(const std::uint8_t* data, std::size_t size, bool heuristics,
                            bool program_file) {
  using namespace varnox;
  ClearSample();
  SampleLength = 0;
  std::memcpy(EntrySample, data, size < 32 ? size : 32);
  std::int32_t entry = GetEntryOffset(EntrySample, static_cast<std::int64_t>(size),
                                      [&](std::uint32_t at, std::uint16_t* word) {
                                        if (at + 2u > size || at + 2u < at) return false;
                                        *word = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
                                        return true;
                                      });
  if (entry >= static_cast<std::int64_t>(size) && IsProgram) return Str255("Note");
  if (entry >= 0) {
    ClearSample();
    std::size_t n = size - static_cast<std::size_t>(entry);
    if (n > static_cast<std::size_t>(kSampleSize)) n = kSampleSize;
    std::memcpy(EntrySample, data + entry, n);
    SampleLength = static_cast<std::uint16_t>(n);
  }
  ChainInput in;
  in.sample_length = SampleLength;
  in.heuristics = heuristics;
  in.program_file = program_file;
  return RunDetectorChain(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) return 0;  // the file scanner stops before the engines
  bool program_file = (data[0] & 1) != 0;
  varnox::Str255 plain = ExamineBytes(data, size, false, program_file);
  varnox::Str255 heur = ExamineBytes(data, size, true, program_file);
  // The chain keeps no state: the same bytes give the same verdict again.
  if (ExamineBytes(data, size, false, program_file).view() != plain.view()) __builtin_trap();
  if (ExamineBytes(data, size, true, program_file).view() != heur.view()) __builtin_trap();
  return 0;
}
