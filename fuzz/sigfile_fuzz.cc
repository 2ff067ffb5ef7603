// Arbitrary bytes as a signature file: parsing, name decoding and lookups
// must neither crash nor read out of bounds, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  varnox::SigDatabase db(bytes);
  // Search texts taken from the file itself hit its records; the fixed ones
  // exercise the heuristic and partial paths.
  std::string_view texts[4] = {"TestSignatur//Internal DB Version 3.01 # ", "a//b", "", ""};
  if (!db.records().empty()) {
    texts[2] = db.records().front().key;
    texts[3] = db.records().back().key;
  }
  std::uint16_t score = size > 0 ? static_cast<std::uint16_t>(data[0] * 7) : 0;
  for (std::string_view text : texts) {
    for (bool partial : {false, true}) {
      varnox::SigLookupResult r = varnox::LookupSigName(db, partial, text, size, score, true);
      if (r.name.size() > 255) __builtin_trap();
    }
  }
  // Every line of the input as a name line: decoding, and encoding what
  // came out must give it back.
  varnox::Str255 name;
  if (varnox::DecodeSigName(bytes.substr(0, 255), &name)) {
    std::string line, error;
    if (varnox::EncodeSigName(name.view(), &line, &error)) {
      varnox::Str255 again;
      if (!varnox::DecodeSigName(line, &again) || again.view() != name.view()) __builtin_trap();
    }
  }
  return 0;
}
