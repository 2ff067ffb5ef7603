// Detection names inside the signature files are stored as hex pairs: a key
// byte, then the name bytes scrambled with it. Frequent letter pairs are
// packed into the byte values 1 to 29.
#ifndef VARNOX_SIGFILES_SIGNAME_H_
#define VARNOX_SIGFILES_SIGNAME_H_

#include <array>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

// Entries 1 to 29; entry 0 is unused (byte 0 stands for itself).
const std::array<std::string_view, 30>& SigPairTable();

// Turns a name line into the detection name. False when pair 2 or a later
// pair is not a valid hex number; the first pair (the key byte) is never
// refused, an unreadable one counts as 0.
bool DecodeSigName(std::string_view line, Str255* name);
// What DecodeSigName returns for a line of at most 255 bytes, without
// decoding it.
bool SigNameDecodes(std::string_view line);

// The inverse for the signature tool: a name line that DecodeSigName turns
// back into exactly `name`. False with a reason in *error when the name
// cannot be stored (it holds bytes 1 to 29, or needs more than 126 bytes
// even with every letter pair packed).
bool EncodeSigName(std::string_view name, std::string* line, std::string* error);

// One hex pair as a number 0..255; -1 unless both are hex digits.
int HexPairValue(char high, char low);

}  // namespace varnox

#endif  // VARNOX_SIGFILES_SIGNAME_H_
