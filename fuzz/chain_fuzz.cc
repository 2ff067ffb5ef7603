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

// What the file scanner reads into its sample: the header, then up to a
// sample's worth at the entry.
varnox::Str255 ExamineBytes(varnox::Sample& sample, const std::uint8_t* data, std::size_t size,
                            bool heuristics, bool program_file) {
  using namespace varnox;
  sample.Clear();
  sample.length = 0;
  std::memcpy(sample.bytes, data, size < 32 ? size : 32);
  std::int32_t entry = GetEntryOffset(sample.bytes, static_cast<std::int64_t>(size),
                                      [&](std::uint32_t at, std::uint16_t* word) {
                                        if (at + 2u > size || at + 2u < at) return false;
                                        *word = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
                                        return true;
                                      },
                                      &sample.is_program);
  if (entry >= static_cast<std::int64_t>(size) && sample.is_program) return Str255("Note");
  if (entry >= 0) {
    sample.Clear();
    std::size_t n = size - static_cast<std::size_t>(entry);
    if (n > static_cast<std::size_t>(kSampleSize)) n = kSampleSize;
    std::memcpy(sample.bytes, data + entry, n);
    sample.length = static_cast<std::uint16_t>(n);
  }
  ChainInput in(sample);
  in.sample_length = sample.length;
  in.heuristics = heuristics;
  in.program_file = program_file;
  return RunDetectorChain(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) return 0;  // the file scanner stops before the engines
  bool program_file = (data[0] & 1) != 0;
  varnox::Sample sample;
  varnox::Str255 plain = ExamineBytes(sample, data, size, false, program_file);
  varnox::Str255 heur = ExamineBytes(sample, data, size, true, program_file);
  // The chain keeps no state: the same bytes give the same verdict again.
  if (ExamineBytes(sample, data, size, false, program_file).view() != plain.view()) __builtin_trap();
  if (ExamineBytes(sample, data, size, true, program_file).view() != heur.view()) __builtin_trap();
  return 0;
}
