// Trojans as whole known files: the built-in table (size, header fingerprint,
// whole-file checksum) and the trojan signature file (the first 32 bytes).
#ifndef VARNOX_TROJAN_TROJAN_H_
#define VARNOX_TROJAN_TROJAN_H_

#include <cstdint>

#include "text/bounded_string.h"
#include "sigfiles/signature_set.h"

namespace varnox {

class ByteFile;

// The built-in table's name for an open file of size bytes whose header has
// fingerprint; the whole file is read only when size and fingerprint match
// a row.
Str255 TrojanLookup(ByteFile& file, std::int64_t size, std::uint32_t fingerprint);
// The name for a header: an INT 26h at offset 2 of a file that is no EXE,
// or, when set preselects the header, what names has for its search key.
Str255 TrojanSigLookup(const std::uint8_t* header32, const SignatureSet& set,
                       SignatureLookup& names);

}  // namespace varnox

#endif  // VARNOX_TROJAN_TROJAN_H_
