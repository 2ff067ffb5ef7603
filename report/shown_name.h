// File names as the console and the log may show them: visible escapes for
// what could drive a terminal, and paths shortened to a column.
#ifndef VARNOX_REPORT_SHOWN_NAME_H_
#define VARNOX_REPORT_SHOWN_NAME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

// A file name as it may be shown on the console or in the log, with visible
// escapes where a crafted name could drive the terminal, forge a line of the
// log or reorder what the reader sees:
//  - a byte below 32, 127 and the backslash: "\\n", "\\t", "\\r", "\\x1b",
//    "\\\\";
//  - a byte 0x80 to 0x9F that is no part of a valid UTF-8 sequence (a C1
//    control to an 8-bit terminal): "\\x80" to "\\x9f";
//  - the C1 controls U+0080 to U+009F, the bidirectional embeddings,
//    overrides and isolates U+202A to U+202E and U+2066 to U+2069, and the
//    direction marks U+200E, U+200F and U+061C written in UTF-8: "\\u" and
//    four lowercase hexadecimal digits ("\\u0085", "\\u202e"), so that
//    "\\x.." always stands for one raw byte.
// Other valid UTF-8 and the remaining invalid bytes (0xA0 and above) pass
// as they are. The name that opens or erases the file stays untouched.
std::string ShownName(std::string_view name);

// A container member as it is shown: the container's path, "//" and the
// member's path inside it (nested levels are joined by "//" already),
// escaped as one name. An empty member path stands for the container
// itself and shows its own name.
std::string ShownMemberName(std::string_view path, std::string_view member);

// The path cut to about n characters: first three, "..", and a tail that
// starts at a directory boundary where one is near. The tail never starts
// inside a multi-byte UTF-8 character, so that a shown name keeps no stray
// continuation byte.
Str255 ShortenPath(std::string_view path, std::uint8_t n);

}  // namespace varnox

#endif  // VARNOX_REPORT_SHOWN_NAME_H_
