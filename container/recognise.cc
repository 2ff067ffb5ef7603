// Container recognition by magic bytes, a tar header checksum and a cautious look at mail headers.
#include "container/recognise.h"

#include <cstring>

namespace varnox::container {
namespace {

bool At(const std::uint8_t* head, std::size_t n, std::size_t offset, const char* magic, std::size_t len) {
  return n >= offset + len && std::memcmp(head + offset, magic, len) == 0;
}

unsigned Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// An old (v7) tar header has no magic; its checksum over the 512 bytes,
// with the checksum field itself read as spaces, must match the octal
// number stored in that field.
bool TarChecksumMatches(const std::uint8_t* h, std::size_t n) {
  if (n < 512 || h[0] == 0) return false;
  std::size_t i = 148;
  while (i < 156 && h[i] == ' ') ++i;
  unsigned long stored = 0;
  std::size_t digits = 0;
  for (; i < 156 && h[i] >= '0' && h[i] <= '7'; ++i, ++digits) stored = stored * 8 + (h[i] - '0');
  if (digits == 0) return false;
  for (; i < 156; ++i)
    if (h[i] != ' ' && h[i] != 0) return false;
  unsigned long sum = 0;
  long signed_sum = 0;
  for (std::size_t k = 0; k < 512; ++k) {
    std::uint8_t b = (k >= 148 && k < 156) ? ' ' : h[k];
    sum += b;
    signed_sum += static_cast<signed char>(b);
  }
  return stored == sum || static_cast<long>(stored) == signed_sum;
}

// A binary cpio header: a 2-byte magic alone would hit too many files, so
// the file mode and the name length must make sense as well.
bool BinaryCpio(const std::uint8_t* h, std::size_t n) {
  if (n < 26) return false;
  bool little = h[0] == 0xC7 && h[1] == 0x71;
  bool big = h[0] == 0x71 && h[1] == 0xC7;
  if (!little && !big) return false;
  auto field = [&](std::size_t at) { return little ? Le16(h + at) : (h[at] << 8 | h[at + 1]); };
  unsigned type = field(6) & 0170000;
  if (type != 0100000 && type != 0040000 && type != 0120000 && type != 0020000 && type != 0060000 &&
      type != 0010000 && type != 0140000)
    return false;
  unsigned namesize = field(20);
  if (namesize < 1 || namesize > 4096) return false;
  return n < 26 + namesize || h[26 + namesize - 1] == 0;
}

// A raw LZMA stream has only its properties for a head: the usual
// literal/position byte, a dictionary size of 2^k or 2^k + 2^(k-1), and an
// uncompressed size that is either unknown (all ones) or plausible.
bool Lzma(const std::uint8_t* h, std::size_t n) {
  if (n < 13 || h[0] != 0x5D) return false;
  std::uint32_t dict = Le32(h + 1);
  bool dict_ok = false;
  for (int k = 12; k <= 30 && !dict_ok; ++k)
    dict_ok = dict == (1u << k) || dict == (1u << k) + (1u << (k - 1));
  if (!dict_ok) return false;
  bool unknown = true;
  for (int i = 5; i < 13; ++i) unknown = unknown && h[i] == 0xFF;
  return unknown || (h[10] == 0 && h[11] == 0 && h[12] == 0);
}

// The old ARC format starts with 1A and a method byte, a weak mark; the
// DOS file name that follows must be printable and end within its field.
bool Arc(const std::uint8_t* h, std::size_t n) {
  if (n < 29 || h[0] != 0x1A || h[1] < 0x01 || h[1] > 0x14) return false;
  std::size_t len = 0;
  while (len < 13 && h[2 + len] != 0) {
    std::uint8_t c = h[2 + len];
    if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\') return false;
    ++len;
  }
  return len >= 1 && len < 13;
}

char Lower(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

bool NameIs(const std::uint8_t* name, std::size_t len, const char* word) {
  std::size_t wl = std::strlen(word);
  if (len != wl) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (Lower(name[i]) != word[i]) return false;
  return true;
}

// Header names that a message's first lines carry.
bool KnownMailHeader(const std::uint8_t* name, std::size_t len) {
  static const char* const kNames[] = {"received", "return-path", "from",    "message-id", "date",
                                       "mime-version", "subject", "delivered-to", "to", "cc",
                                       "reply-to", "sender", "content-type", "content-transfer-encoding",
                                       "references", "in-reply-to", "envelope-to", "user-agent"};
  if (len > 2 && Lower(name[0]) == 'x' && name[1] == '-') return true;
  for (const char* word : kNames)
    if (NameIs(name, len, word)) return true;
  return false;
}

// The length of a header field name ending in ':' at p, or 0.
std::size_t HeaderName(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* q = p;
  while (q < end && *q > ' ' && *q < 0x7F && *q != ':') ++q;
  if (q == p || q >= end || *q != ':') return 0;
  return static_cast<std::size_t>(q - p);
}

// One message: the head is a block of header lines (names with a colon, or
// folded continuations) up to a blank line or the end of what is looked at;
// the first line is a known header, and at least two known headers appear.
// Text and scripts almost never open like that.
bool MailMessage(const std::uint8_t* h, std::size_t n) {
  // Every known header's name begins with a letter: most files are no
  // message by their first byte, before their first line is looked for.
  if (n == 0 || !((h[0] >= 'A' && h[0] <= 'Z') || (h[0] >= 'a' && h[0] <= 'z'))) return false;
  const std::uint8_t* end = h + (n < 4096 ? n : 4096);
  const std::uint8_t* p = h;
  int known = 0;
  bool first = true;
  while (p < end) {
    const std::uint8_t* eol = static_cast<const std::uint8_t*>(std::memchr(p, '\n', end - p));
    const std::uint8_t* line_end = eol ? eol : end;
    std::size_t len = line_end - p;
    if (len > 0 && p[len - 1] == '\r') --len;
    if (len == 0) break;  // the blank line after the headers
    if (p[0] == ' ' || p[0] == '\t') {
      if (first) return false;
    } else {
      std::size_t name = HeaderName(p, p + len);
      if (name == 0) return eol == nullptr && !first && known >= 2;  // a line cut by the window
      bool is_known = KnownMailHeader(p, name);
      if (first && !is_known) return false;
      known += is_known;
    }
    first = false;
    if (!eol) break;
    p = eol + 1;
  }
  return known >= 2;
}

// A mailbox: a "From " line followed by a header line.
bool Mbox(const std::uint8_t* h, std::size_t n) {
  if (!At(h, n, 0, "From ", 5)) return false;
  const std::uint8_t* end = h + (n < 4096 ? n : 4096);
  const std::uint8_t* eol = static_cast<const std::uint8_t*>(std::memchr(h, '\n', end - h));
  if (!eol) return false;
  return HeaderName(eol + 1, end) > 0;
}

}  // namespace

ContainerKind Recognise(const std::uint8_t* h, std::size_t n) {
  if (n < 2) return ContainerKind::kNone;
  switch (h[0]) {
    case 'P':
      if (At(h, n, 0, "PK\x03\x04", 4) || At(h, n, 0, "PK\x05\x06", 4) || At(h, n, 0, "PK\x07\x08PK\x03\x04", 8))
        return ContainerKind::kZip;
      break;
    case '7':
      if (At(h, n, 0, "7z\xBC\xAF\x27\x1C", 6)) return ContainerKind::kSevenZip;
      if (At(h, n, 0, "07070", 5) && n >= 6 && (h[5] == '1' || h[5] == '2' || h[5] == '7'))
        return ContainerKind::kCpio;
      break;
    case '0':
      if (At(h, n, 0, "07070", 5) && n >= 6 && (h[5] == '1' || h[5] == '2' || h[5] == '7'))
        return ContainerKind::kCpio;
      break;
    case 'R':
      if (At(h, n, 0, "Rar!\x1A\x07\x01\x00", 8)) return ContainerKind::kRar5;
      if (At(h, n, 0, "Rar!\x1A\x07\x00", 7)) return ContainerKind::kRar;
      break;
    case 'M':
      if (At(h, n, 0, "MSCF\0\0\0\0", 8)) return ContainerKind::kCab;
      break;
    case '!':
      if (At(h, n, 0, "!<arch>\n", 8)) return ContainerKind::kAr;
      break;
    case 'x':
      if (At(h, n, 0, "xar!", 4) && n >= 6 && (h[4] << 8 | h[5]) >= 28) return ContainerKind::kXar;
      break;
    case 0x1F:
      if (n >= 4 && h[1] == 0x8B && h[2] == 0x08 && (h[3] & 0xE0) == 0) return ContainerKind::kGzip;
      if (n >= 3 && h[1] == 0x9D && (h[2] & 0x60) == 0 && (h[2] & 0x1F) >= 9 && (h[2] & 0x1F) <= 16)
        return ContainerKind::kCompress;
      break;
    case 'B':
      if (At(h, n, 0, "BZh", 3) && n >= 10 && h[3] >= '1' && h[3] <= '9' &&
          (At(h, n, 4, "\x31\x41\x59\x26\x53\x59", 6) || At(h, n, 4, "\x17\x72\x45\x38\x50\x90", 6)))
        return ContainerKind::kBzip2;
      break;
    case 0xFD:
      if (At(h, n, 0, "\xFD" "7zXZ\0", 6)) return ContainerKind::kXz;
      break;
    case 0x5D:
      if (Lzma(h, n)) return ContainerKind::kLzma;
      break;
    case 0x28:
      if (At(h, n, 0, "\x28\xB5\x2F\xFD", 4)) return ContainerKind::kZstd;
      break;
    case 0x60:
      if (n >= 4 && h[1] == 0xEA && Le16(h + 2) >= 1 && Le16(h + 2) <= 2600) return ContainerKind::kArj;
      break;
    case 'Z':
      if (At(h, n, 0, "ZOO ", 4) && At(h, n, 20, "\xDC\xA7\xC4\xFD", 4)) return ContainerKind::kZoo;
      break;
    case 0x1A:
      if (Arc(h, n)) return ContainerKind::kArc;
      break;
    case 'F':
      if (Mbox(h, n)) return ContainerKind::kMbox;
      break;
    case 0x71:
    case 0xC7:
      if (BinaryCpio(h, n)) return ContainerKind::kCpio;
      break;
    default:
      break;
  }
  if (n >= 22 && h[2] == '-' && h[3] == 'l' && h[6] == '-' && h[20] <= 3 &&
      ((h[4] == 'h' && (std::strchr("01234567ds", h[5]) != nullptr && h[5] != 0)) ||
       (h[4] == 'z' && (h[5] == 's' || h[5] == '4' || h[5] == '5'))))
    return ContainerKind::kLha;
  if (At(h, n, 257, "ustar", 5) && (h[262] == 0 || h[262] == ' ')) return ContainerKind::kTar;
  if (TarChecksumMatches(h, n)) return ContainerKind::kTar;
  if (MailMessage(h, n)) return ContainerKind::kMailMessage;
  return ContainerKind::kNone;
}

bool MayBeIso9660(const std::uint8_t* head, std::size_t n) {
  if (n >= 512 && head[510] == 0x55 && head[511] == 0xAA) return true;
  if (n < 2048) return false;
  for (std::size_t i = 0; i < 2048; ++i)
    if (head[i] != 0) return false;
  return true;
}

bool IsIso9660Descriptor(const std::uint8_t* at_32768, std::size_t n) {
  return n >= 6 && (at_32768[0] == 1 || at_32768[0] == 0 || at_32768[0] == 2 || at_32768[0] == 0xFF) &&
         std::memcmp(at_32768 + 1, "CD001", 5) == 0;
}

ContainerKind RecogniseBytes(const std::uint8_t* bytes, std::size_t n) {
  ContainerKind kind = Recognise(bytes, n < 16384 ? n : 16384);
  if (kind == ContainerKind::kNone && MayBeIso9660(bytes, n) && n > 32768 &&
      IsIso9660Descriptor(bytes + 32768, n - 32768))
    return ContainerKind::kIso9660;
  return kind;
}

ContainerFamily FamilyOf(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kNone:
      return ContainerFamily::kNone;
    case ContainerKind::kGzip:
    case ContainerKind::kBzip2:
    case ContainerKind::kXz:
    case ContainerKind::kLzma:
    case ContainerKind::kZstd:
    case ContainerKind::kCompress:
      return ContainerFamily::kCompressed;
    case ContainerKind::kMbox:
    case ContainerKind::kMailMessage:
      return ContainerFamily::kMail;
    case ContainerKind::kArj:
    case ContainerKind::kZoo:
    case ContainerKind::kArc:
      return ContainerFamily::kNotRead;
    default:
      return ContainerFamily::kArchive;
  }
}

std::string_view KindName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kNone: return "none";
    case ContainerKind::kZip: return "zip";
    case ContainerKind::kSevenZip: return "7z";
    case ContainerKind::kRar: return "rar";
    case ContainerKind::kRar5: return "rar5";
    case ContainerKind::kTar: return "tar";
    case ContainerKind::kCpio: return "cpio";
    case ContainerKind::kCab: return "cab";
    case ContainerKind::kLha: return "lha";
    case ContainerKind::kAr: return "ar";
    case ContainerKind::kXar: return "xar";
    case ContainerKind::kIso9660: return "iso9660";
    case ContainerKind::kGzip: return "gzip";
    case ContainerKind::kBzip2: return "bzip2";
    case ContainerKind::kXz: return "xz";
    case ContainerKind::kLzma: return "lzma";
    case ContainerKind::kZstd: return "zstd";
    case ContainerKind::kCompress: return "compress";
    case ContainerKind::kMbox: return "mbox";
    case ContainerKind::kMailMessage: return "mail";
    case ContainerKind::kArj: return "arj";
    case ContainerKind::kZoo: return "zoo";
    case ContainerKind::kArc: return "arc";
  }
  return "none";
}

}  // namespace varnox::container
