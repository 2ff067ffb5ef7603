// Recognition of containers by their first bytes: every kind from real or crafted heads, and files that are none.
#include "container/recognise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/archives.h"

namespace varnox::container {
namespace {

using testing::Compress;
using testing::KindOf;
using testing::MakeArchive;
using testing::Plain;

// Passes at most 16384 bytes to Recognise, as a caller's first block would be, so an image whose
// mark lies at 32769 comes out as none.
ContainerKind HeadKind(const std::string& s) {
  return Recognise(reinterpret_cast<const std::uint8_t*>(s.data()), std::min<std::size_t>(s.size(), 16384));
}

// Grows head with NUL bytes to at least n, 64 by default, so checks at fixed offsets have bytes to
// read; a literal cut short at its first NUL, as "Rar!\x1A\x07\x00" is, gets that zero back from
// the padding.
std::string Padded(std::string head, std::size_t n = 64) {
  head.resize(std::max(head.size(), n), '\0');
  return head;
}

// A binary cpio header (the little-endian form) for a regular file "a".
std::string BinaryCpioHead() {
  std::string h(26, '\0');
  h[0] = '\xC7';
  h[1] = '\x71';
  h[6] = '\xA4';  // mode 0100644
  h[7] = '\x81';
  h[20] = 2;  // name size with its NUL
  // The name "a" and its NUL fill offsets 26 and 27, so BinaryCpio's test of byte 26 + 2 - 1 finds
  // the zero it needs; "data" follows as the body.
  return h + std::string("a\0", 2) + "data";
}

TEST(ContainerRecognise, EveryKindFromItsHead) {
  std::vector<testing::TestEntry> one = {{"run.com", "hello"}};
  struct Case {
    const char* what;
    std::string bytes;
    ContainerKind kind;
  } cases[] = {
      {"zip", MakeArchive("zip", one), ContainerKind::kZip},
      {"empty zip", MakeArchive("zip", {}), ContainerKind::kZip},
      {"7z", MakeArchive("7zip", one), ContainerKind::kSevenZip},
      {"rar", Padded("Rar!\x1A\x07\x00"), ContainerKind::kRar},
      {"rar5", Padded(std::string("Rar!\x1A\x07\x01\x00", 8)), ContainerKind::kRar5},
      {"ustar", MakeArchive("ustar", one), ContainerKind::kTar},
      {"gnu tar", MakeArchive("gnutar", one), ContainerKind::kTar},
      {"v7 tar", MakeArchive("v7tar", one), ContainerKind::kTar},
      {"cpio odc", MakeArchive("cpio", one), ContainerKind::kCpio},
      {"cpio newc", MakeArchive("newc", one), ContainerKind::kCpio},
      {"cpio binary", BinaryCpioHead(), ContainerKind::kCpio},
      {"cab", Padded(std::string("MSCF\0\0\0\0", 8)), ContainerKind::kCab},
      {"lha", Padded(std::string("\x20\x00-lh5-", 7)), ContainerKind::kLha},
      {"ar", MakeArchive("arsvr4", one), ContainerKind::kAr},
      {"xar", MakeArchive("xar", one), ContainerKind::kXar},
      {"iso9660", MakeArchive("iso9660", one), ContainerKind::kIso9660},
      {"gzip", Compress("gzip", "hello"), ContainerKind::kGzip},
      {"bzip2", Compress("bzip2", "hello"), ContainerKind::kBzip2},
      {"xz", Compress("xz", "hello"), ContainerKind::kXz},
      {"lzma", Compress("lzma", "hello"), ContainerKind::kLzma},
      {"zstd", Compress("zstd", "hello"), ContainerKind::kZstd},
      {"compress", Compress("compress", "hello hello hello"), ContainerKind::kCompress},
      {"mbox", "From someone@example.org Mon Jan  1 00:00:00 2001\nFrom: a@example.org\n\nhi\n",
       ContainerKind::kMbox},
      {"message", "Return-Path: <a@example.org>\nReceived: from x\n\tby y\nSubject: hi\n\nbody\n",
       ContainerKind::kMailMessage},
      {"message with X- first", "X-Mailer: m\r\nFrom: a@example.org\r\n\r\nbody", ContainerKind::kMailMessage},
      {"arj", Padded("\x60\xEA\x2A\x00"), ContainerKind::kArj},
      {"zoo", Padded(std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24)), ContainerKind::kZoo},
      {"arc", Padded(std::string("\x1A\x08RUN.COM\0\0\0\0\0\0", 15), 40), ContainerKind::kArc},
  };
  // Streaming c.what into the failure message names the case that missed, since every case shares
  // this one line.
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.bytes), c.kind) << c.what;
  // A tar inside gzip is a compressed stream by its head.
  EXPECT_EQ(KindOf(MakeArchive("ustar", one, {"gzip"})), ContainerKind::kGzip);
  // The image's mark is beyond the first block: the head alone says none.
  EXPECT_EQ(HeadKind(MakeArchive("iso9660", one)), ContainerKind::kNone);
}

TEST(ContainerRecognise, NonContainersAreNone) {
  std::string elf = Padded(std::string("\x7F" "ELF\x02\x01\x01", 7), 256);
  std::string pe = Padded("MZ\x90", 256);
  // Offset 0x3C holds 0x80, where the "PE\0\0" signature is written once the string has grown to
  // 0x200 bytes; the head starts with 'M' yet is no "MSCF" cabinet.
  pe[0x3C] = '\x80';
  pe.resize(0x200, '\0');
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  std::string random;
  // A fixed seed gives the same 16384 bytes on every run; each step of this multiply-and-add
  // generator keeps only the top byte of x.
  std::uint32_t x = 12345;
  for (int i = 0; i < 16384; ++i) {
    x = x * 1664525u + 1013904223u;
    random += static_cast<char>(x >> 24);
  }
  // The mail-like cases each stop MailMessage at a different rule: "one header line alone" reaches
  // the blank line with one known header, and "a header, then prose" has a second line whose name
  // runs into a space before any colon.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte", "P"},
      {"text", "The quick brown fox jumps over the lazy dog.\n" + Plain(2000, 1)},
      {"a letter", "From the desk of the director\nDear all,\n"},
      {"one header line alone", "Subject: notes\n\nSome text.\n"},
      {"a header, then prose", "Date: today\nwe met and talked: a lot\n"},
      {"a script", "#!/bin/sh\necho From: me\nSubject: x\n"},
      {"a batch file", "@echo off\r\nset Subject: x\r\n"},
      {"an HTTP response", "HTTP/1.1 200 OK\r\nDate: x\r\nContent-Type: text/html\r\n\r\n"},
      {"a DOS program", std::string("\xE9\x10\x00\xB4\x09\xBA\x05\x01\xCD\x21\xCD\x20", 12)},
      {"an ELF", elf},
      {"a PE file", pe},
      {"random bytes", random},
      {"ARC-like text byte", Padded("\x1A\x08 not a name")},
      {"zeros", std::string(4096, '\0')},
  };
  // In "ARC-like text byte" a space stands where the printable DOS name after 1A 08 should begin,
  // so Arc refuses it.
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.bytes), ContainerKind::kNone) << c.what;
}

TEST(ContainerRecognise, OnlyZeroOrBootHeadsMayBeIso) {
  // All 2048 bytes zero meets MayBeIso9660's first rule.
  std::string zeros(2048, '\0');
  // Non-zero bytes with 55 AA at 510 pass by the boot record mark alone.
  std::string mbr(512, '\x11');
  mbr[510] = '\x55';
  mbr[511] = '\xAA';
  auto may = [](const std::string& s) {
    return MayBeIso9660(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(may(zeros));
  EXPECT_TRUE(may(mbr));
  EXPECT_FALSE(may(std::string(2047, '\0'))) << "too short to tell";
  EXPECT_FALSE(may(Plain(4096, 2)));
  std::string iso = MakeArchive("iso9660", {{"a", "b"}});
  // The descriptor check below reads six bytes from offset 32768; the assertion keeps them inside
  // the string and stops the test otherwise.
  ASSERT_GT(iso.size(), 32774u);
  EXPECT_TRUE(IsIso9660Descriptor(reinterpret_cast<const std::uint8_t*>(iso.data()) + 32768, 6));
  // A zero first byte is an accepted descriptor type, so this case fails only on the missing
  // "CD001".
  EXPECT_FALSE(IsIso9660Descriptor(reinterpret_cast<const std::uint8_t*>(zeros.data()), 6));
}

}  // namespace
}  // namespace varnox::container
