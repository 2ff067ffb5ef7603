// The interface a container read hands its members and its not-examined reports to.
#ifndef VARNOX_CONTAINER_MEMBER_VISITOR_H_
#define VARNOX_CONTAINER_MEMBER_VISITOR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnox::container {

// A member's bytes, valid only during the Member call. Either `data` points
// at all `size` bytes in memory, or `data` is null and `fd` is an unnamed
// temporary file holding them from offset 0 (read it by pread; the reader
// closes it once the member and, for a container, its members are done).
struct MemberBytes {
  const std::uint8_t* data = nullptr;
  int fd = -1;
  std::uint64_t size = 0;
  // The member was longer than the bytes here: cut by a limit, or its
  // container ended early. The reason is reported through NotExamined.
  bool cut = false;

  bool InMemory() const { return data != nullptr || fd < 0; }
};

// Implemented by the caller, one per read.
//
// Member paths are the path inside the file on disk; each nesting level
// is joined to the next by "//" ("outer.zip//inner/run.com").
//   Archives: the entry's path name as stored, without a leading "./" or
//     "/". Directories, links, devices and other special entries are no
//     members. Nothing is ever written under these names.
//   A single compressed file (gzip and the rest holding no tar or cpio):
//     one member, named by the name the gzip header stores, else "data".
//   A compressed tar or cpio: its entries directly ("docs/run.com").
//   Mail: in a mailbox the messages are numbered from 1 ("3/..."); a single
//     message file's parts stand directly. A part is named by its
//     Content-Disposition filename, else its Content-Type name, else
//     "partN", N counting the message's leaf parts from 1 in order. Text
//     parts are members too, decoded from base64 or quoted-printable. A
//     uuencoded block in a text part is one more member named by its
//     "begin" line. A message/rfc822 part adds a "/" level named like a
//     part ("3/part2/invoice.zip"); the enclosed message is no member of
//     its own, its parts are.
// A member that is a container (by its bytes) is handed over first and
// then opened: Member("3/invoice.zip"), then Member("3/invoice.zip//run.com").
class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  // One member. Returning false stops the whole read.
  virtual bool Member(std::string_view member_path, const MemberBytes& bytes) = 0;
  // Something that could not be examined, with a short lower-case reason
  // (see container_reader.h for the texts). For the container as a whole,
  // member_path is the container's own path ("" for the file on disk).
  virtual void NotExamined(std::string_view member_path, std::string_view reason) = 0;
};

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_MEMBER_VISITOR_H_
