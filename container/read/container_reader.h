// The container reader: opens an archive, compressed file or mail file and hands each member, nested ones too, to a visitor.
#ifndef VARNOX_CONTAINER_READ_CONTAINER_READER_H_
#define VARNOX_CONTAINER_READ_CONTAINER_READER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "container/limits.h"
#include "container/member_visitor.h"
#include "container/reader.h"
#include "container/recognise.h"

namespace varnox::container {

struct ReaderBuffers;

// One per scanning thread, reused from file to file: the member buffers and
// temporary files of every nesting level are kept between reads. Nothing is
// printed and nothing ends the process; whatever cannot be examined goes to
// the visitor's NotExamined with one of these reasons:
//   "encrypted member", "encrypted archive",
//   "unsupported compression method", "corrupt or truncated archive",
//   "corrupt or truncated mail", "read error",
//   "nesting deeper than 16 levels", "more than 100000 members",
//   "expands beyond 1 GiB in total",
//   "member larger than 100 MiB, scanned in part",
//   "compression ratio above 1000",
//   "no room for a temporary copy, scanned in part",
//   "ARJ archives are not read", "ZOO archives are not read",
//   "ARC archives are not read"
// (the numbers are those of the Limits in force). A member cut by a limit
// or by damage is still handed over, with MemberBytes::cut, and then
// reported. After "expands beyond ... in total" (reported for "", the file
// on disk) nothing more of the file is read.
class ContainerReader final : public Reader {
 public:
  explicit ContainerReader(Limits limits = {});
  ~ContainerReader() override;
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  const Limits& limits() const { return limits_; }
  void set_limits(const Limits& limits) { limits_ = limits; }

  // Reads the file open on fd, of the given size, as `kind` (what Recognise
  // or the ISO check said). The file is read by pread from offset 0, so the
  // descriptor's offset is neither used nor moved. kNone reads nothing.
  ReadStatus Read(int fd, std::uint64_t size, ContainerKind kind, MemberVisitor& visitor) override;
  // The same over bytes in memory, which must stay valid during the call.
  ReadStatus Read(std::span<const std::uint8_t> bytes, ContainerKind kind, MemberVisitor& visitor) override;

 private:
  Limits limits_;
  std::unique_ptr<ReaderBuffers> buffers_;
};

// The factory of ContainerReaders: what the module's entry point returns,
// and what a program linked with this code directly uses.
const ReaderFactory& BuiltInReaders();

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_READ_CONTAINER_READER_H_
