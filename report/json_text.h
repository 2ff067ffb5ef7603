// Text for the machine-readable report: JSON strings and base64.
#ifndef VARNOX_REPORT_JSON_TEXT_H_
#define VARNOX_REPORT_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace varnox {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes as a quoted JSON string. Control characters, the quote and the
// backslash are escaped; a byte that is not part of well-formed UTF-8
// becomes U+FFFD, so the string is always valid JSON (a name with such bytes
// travels exactly in a second, base64 field).
std::string JsonString(std::string_view bytes);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace varnox

#endif  // VARNOX_REPORT_JSON_TEXT_H_
