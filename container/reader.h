// The reader interface the scanner reads containers through, and the entry point of the module that implements it.
#ifndef VARNOX_CONTAINER_READER_H_
#define VARNOX_CONTAINER_READER_H_

#include <cstdint>
#include <memory>
#include <span>

#include "container/limits.h"
#include "container/member_visitor.h"
#include "container/recognise.h"

namespace varnox::container {

enum class ReadStatus : std::uint8_t {
  kComplete,    // every member was handed over whole
  kIncomplete,  // at least one NotExamined was reported
  kStopped,     // the visitor returned false
};

// Reads containers of every kind Recognise names; one per scanning thread,
// reused from file to file. container/read/container_reader.h tells what it
// hands over and the reasons it reports.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads the file open on fd, of the given size, as `kind`, by pread from
  // offset 0. kNone reads nothing.
  virtual ReadStatus Read(int fd, std::uint64_t size, ContainerKind kind, MemberVisitor& visitor) = 0;
  // The same over bytes in memory, which must stay valid during the call.
  virtual ReadStatus Read(std::span<const std::uint8_t> bytes, ContainerKind kind,
                          MemberVisitor& visitor) = 0;
};

// Makes readers. Shared by every thread: Make may be called from several
// at once.
class ReaderFactory {
 public:
  virtual ~ReaderFactory() = default;
  // A new reader keeping to limits; null when there is none to be had.
  virtual std::unique_ptr<Reader> Make(const Limits& limits) const = 0;
};

// The reason a container is reported not examined when no reader can be made.
inline constexpr const char* kNoReaderReason = "container support is not installed";

// The container module (varnox-containers.so) exports one C function of this
// name and type. It returns its factory, alive as long as the module is
// loaded, when `interface_version` is the kReaderInterface it was built
// with, else null: a module left from another build is refused instead of
// being called through a different class layout.
inline constexpr const char* kReaderEntryName = "varnox_container_readers";
inline constexpr unsigned kReaderInterface = 1;
using ReaderEntry = const ReaderFactory* (*)(unsigned interface_version);

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_READER_H_
