// Container recognition by the first bytes of a file: archives, compressed files, mail, and the archive formats that are named but not read.
#ifndef VARNOX_CONTAINER_RECOGNISE_H_
#define VARNOX_CONTAINER_RECOGNISE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnox::container {

// What a file's bytes say it is. The name of a file never decides this.
enum class ContainerKind : std::uint8_t {
  kNone,
  // Archives.
  kZip,
  kSevenZip,
  kRar,
  kRar5,
  kTar,
  kCpio,
  kCab,
  kLha,
  kAr,
  kXar,
  kIso9660,
  // A compressed stream: one compressed file, or a compressed tar or cpio.
  kGzip,
  kBzip2,
  kXz,
  kLzma,
  kZstd,
  kCompress,
  // Mail: a mailbox of messages each starting with a "From " line, or one message.
  kMbox,
  kMailMessage,
  // Recognised, so that the report can say so, but never read.
  kArj,
  kZoo,
  kArc,
};

enum class ContainerFamily : std::uint8_t { kNone, kArchive, kCompressed, kMail, kNotRead };

// The file's kind from its first n bytes (the caller's first block, up to 16
// KiB; fewer for a small file). A handful of compares and no allocation, as
// it runs on every file. ISO 9660 images are not seen here: their mark lies
// at offset 32769, see MayBeIso9660.
ContainerKind Recognise(const std::uint8_t* head, std::size_t n);

// Whether a file whose head Recognise called kNone may still be an ISO 9660
// image: its first 2048 bytes are all zero, or it carries a boot record mark
// (55 AA at 510). Only then is the small read at offset 32768 worth paying.
bool MayBeIso9660(const std::uint8_t* head, std::size_t n);

// Whether the bytes read at offset 32768 of a file (at least 6) hold the
// first ISO 9660 volume descriptor.
bool IsIso9660Descriptor(const std::uint8_t* at_32768, std::size_t n);

// Recognise over a whole file in memory, ISO 9660 included.
ContainerKind RecogniseBytes(const std::uint8_t* bytes, std::size_t n);

ContainerFamily FamilyOf(ContainerKind kind);

// A short lower-case name of the kind ("zip", "tar", "mbox", ...).
std::string_view KindName(ContainerKind kind);

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_RECOGNISE_H_
