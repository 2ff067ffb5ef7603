// Parsing the trojan signature file.
#include "sigfiles/trojan_signatures.h"

#include "text/text.h"
#include "sigfiles/sig_lines.h"
#include "sigfiles/signame.h"
#include "sigfiles/fingerprint.h"

namespace varnox {

TrojanLoadResult ParseTrojanSignatures(std::string_view bytes) {
  TrojanLoadResult result;
  SigLineReader reader(bytes);
  reader.ReadLine();  // free text
  reader.ReadLine();  // version line: the name lookup checks it
  while (!reader.AtEnd()) {
    Str255 key = reader.ReadLine();
    if (result.signatures.size() == kMaxTrojanSignatures) {
      result.status = TrojanLoadStatus::kTooMany;
      return result;
    }
    std::uint8_t header[32];
    for (int j = 0; j < 32; ++j) {
      // at() reads 0 past the end, which is no hex digit: short lines fail.
      int value = HexPairValue(static_cast<char>(key.at(2 * j)), static_cast<char>(key.at(2 * j + 1)));
      if (value < 0) {
        result.status = TrojanLoadStatus::kCorruptKey;
        result.bad_line = key;
        return result;
      }
      header[j] = static_cast<std::uint8_t>(value);
    }
    result.signatures.push_back({HeaderFingerprint(header), header[2], header[3]});
    reader.ReadLine();  // the name line is for the name lookup
  }
  return result;
}

Str255 TrojanSearchKey(const std::uint8_t* header32) {
  Str255 key;
  for (int i = 0; i < 32; ++i) key += HexStr(header32[i], 2);
  return key;
}

}  // namespace varnox
