// String and number helpers: hex and decimal forms, case mapping, padding, file-name tests.
#include "text/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace varnox {

// Implements the helpers of text.h: trimming and padding over string views, case mapping for ASCII
// and the three umlaut pairs, fixed-width hex and dotted decimal forms, extension tests and two
// POSIX file calls. Helpers that build text return a Str255, which the BoundedString test shows
// cutting silently at 255 bytes, so a caller sees no overflow but may get a shortened string. Both
// extension tests share Extension, which upper-cases the last extension of the name, and
// ExtensionMatches, which compares it as a prefix against a fixed entry list.
std::string_view TrimLeftStr(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || static_cast<unsigned char>(s[i]) == 0xFF)) ++i;
  return s.substr(i);
}

std::string_view TrimRightStr(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0) {
    unsigned char c = static_cast<unsigned char>(s[n - 1]);
    if (c != ' ' && c != '\t' && c != 0xFF) break;
    --n;
  }
  return s.substr(0, n);
}

Str255 PadRightStr(std::string_view s, std::size_t n) {
  // The input is cut to n first, so this both pads and truncates; the kMax test stops the padding
  // when n exceeds the 255 bytes a Str255 holds.
  Str255 r(s.substr(0, n));
  while (r.size() < n && r.size() < Str255::kMax) r += ' ';
  return r;
}

Str255 DelSpaces(std::string_view s) {
  Str255 r;
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}

// Mirrors UpCaseChar in text.h: ASCII capitals move up by 32, and only the three umlaut capitals
// map back.
unsigned char LowCaseChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 154: return 129;  // Ü
    case 142: return 132;  // Ä
    case 153: return 148;  // Ö
    default: return c;
  }
}

Str255 UpperStr(std::string_view s) {
  Str255 r(s);
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char>(UpCaseChar(r.at(i)));
  return r;
}

Str255 LowerStr(std::string_view s) {
  Str255 r(s);
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char>(LowCaseChar(r.at(i)));
  return r;
}

Str255 CapitalizeStr(std::string_view s) {
  Str255 r = LowerStr(s);
  // Only the first byte is raised after everything is lowered, so mIRC becomes Mirc; an empty
  // result is left as it is.
  if (!r.empty()) r[0] = static_cast<char>(UpCaseChar(r.at(0)));
  return r;
}

Str255 StripNonPrintable(std::string_view s) {
  Str255 r;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 128 || c == ':') continue;
    r += ch;
  }
  return r;
}

Str255 HexStr(std::uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[64];
  // Digits are written from the last index back, low nibble first. The count is capped at 63 so
  // buf cannot overflow, and digits beyond the eight a 32-bit value fills come out as 0 because
  // value has been shifted to zero: 6699 is 0x1A2B, so two digits give 2B.
  if (digits < 1) return Str255();
  if (digits > 63) digits = 63;
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = kDigits[value & 15];
    value >>= 4;
  }
  return Str255(std::string_view(buf, static_cast<std::size_t>(digits)));
}

Str255 FormatNum(std::int64_t n) {
  char buf[32];
  // Negative values also take this branch, so -1234 prints without separators; %3lld gives the
  // right-aligned width of three.
  if (n < 1000) {
    std::snprintf(buf, sizeof buf, "%3lld", static_cast<long long>(n));
    return Str255(buf);
  }
  // Three digits a group, each followed by ".", built from the right.
  std::string text;
  while (n > 0) {
    // Each group is zero-padded to three digits, so 1048576 builds 001.048.576. here, and the
    // lines below remove the trailing dot and the leading zeros.
    std::snprintf(buf, sizeof buf, "%03d.", static_cast<int>(n % 1000));
    text.insert(0, buf);
    n /= 1000;
  }
  text.pop_back();
  for (int i = 0; i < 3 && !text.empty() && text.front() == '0'; ++i) text.erase(0, 1);
  return Str255(text);
}

// The int16 widens to int64, and DelSpaces removes the padding added below 1000, so 5 gives 5
// rather than two spaces and 5.
Str255 FormatNum16(std::int16_t n) { return DelSpaces(FormatNum(n)); }

namespace {

// The extension of the name after the last "/", from its last "." on.
Str255 Extension(std::string_view path) {
  // Only the name part is searched for a dot, so a dot in a directory, as in /dir.vbs/noext,
  // yields no extension.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Str255();
  return UpperStr(name.substr(dot));
}

// True when the extension after its "." begins with one of the entries.
// The first letters are compared before the rest: every file asks, and
// most entries differ there.
template <std::size_t M>
bool ExtensionMatches(std::string_view ext, const std::string_view (&list)[M]) {
  // ext[1] is read only after the size check; an extension that is only a dot, as in a., is too
  // short to match.
  if (ext.size() < 2 || ext[0] != '.') return false;
  for (std::string_view entry : list)
    if (ext[1] == entry[0] && ext.size() - 1 >= entry.size() &&
        ext.compare(1, entry.size(), entry) == 0)
      return true;
  return false;
}

constexpr std::string_view kScriptExtensions[] = {
    "BAT", "INI", "HT",  "SHT", "VBS", "CS",  "JS",  "ASP", "LYS", "FCH",
    "WSH", "WBT", "PIF", "SHS", "XML", "VBA", "VBE", "WSF", "WSC", "CAB"};
constexpr std::string_view kProgramExtensions[] = {
    "EXE", "COM", "OV",  "SYS", "BIN", "IMG", "PAR", "SRC", "BOO",
    "BOT", "DLL", "DRV", "VDX", "DOS", "OBJ", "HLP", "LNK", "SCR"};

}  // namespace

bool IsScriptFile(std::string_view path) {
  return ExtensionMatches(Extension(path), kScriptExtensions);
}

bool IsProgramFile(std::string_view path) {
  Str255 ext = Extension(path);
  if (ext.size() < 2) return false;
  return ExtensionMatches(ext, kProgramExtensions);
}

bool FileExists(const std::string& path) {
  // Wildcard characters are refused before stat, so a pattern is never taken for a file name, even
  // when a file of that exact name exists.
  if (path.find_first_of("?*") != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The unlink result is dropped, so a missing file or a failed delete is silent.
void EraseFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace varnox
