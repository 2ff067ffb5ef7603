// Trojans as whole known files: the built-in table (size, header fingerprint,
// whole-file checksum) and the trojan signature file (the first 32 bytes).
#ifndef VARNOX_TROJAN_TROJAN_H_
#define VARNOX_TROJAN_TROJAN_H_

#include <cstdint>
#include <string>

#include "text/bounded_string.h"
#include "script/signature_set.h"

namespace varnox {

class ByteFile;

Str255 TrojanLookup(const std::string& path, std::int64_t size, std::uint32_t fingerprint);
// The same for a file the pipeline has open already.
Str255 TrojanLookup(ByteFile& file, std::int64_t size, std::uint32_t fingerprint);
Str255 TrojanSigLookup(const std::uint8_t* header32);
// The same over the run's signature set, naming through names.
Str255 TrojanSigLookup(const std::uint8_t* header32, const SignatureSet& set,
                       SignatureLookup& names);

// Loads virscan.trj (or mr2ssub2.dat); may end the program with exit 4.
void LoadTrojanSignatures();
void FreeTrojanSignatures();
std::uint16_t SignatureCount();

}  // namespace varnox

#endif  // VARNOX_TROJAN_TROJAN_H_
