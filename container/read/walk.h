// The state of one container read shared by the archive and mail readers: limits, member buffers, delivery, reports.
#ifndef VARNOX_CONTAINER_READ_WALK_H_
#define VARNOX_CONTAINER_READ_WALK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "container/limits.h"
#include "container/member_visitor.h"
#include "container/recognise.h"
#include "container/read/spool.h"

namespace varnox::container {

// Where a container's own bytes are: a descriptor read by pread, or memory.
struct Source {
  int fd = -1;
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  // Reads up to n bytes at offset into out; the count, or -1 with errno.
  long long ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
};

// The buffers of one nesting level: the member being read and, for a source
// on a descriptor, the block libarchive reads through.
struct Level {
  std::vector<std::uint8_t> memory;
  SpoolFile spool;
  bool spooled = false;
  std::uint64_t size = 0;
  bool cut = false;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> head;
};

struct ReaderBuffers {
  std::vector<std::unique_ptr<Level>> levels;
  std::vector<std::uint8_t> chunk;
  std::string scratch;
};

// What happened to bytes offered to a member.
enum class Take : std::uint8_t { kAll, kMemberFull, kTotalFull, kSpoolFailed };

class Walk {
 public:
  Walk(const Limits& limits, MemberVisitor& visitor, ReaderBuffers& buffers)
      : limits_(limits), visitor_(visitor), buffers_(buffers) {}

  // Reads the container at `path` ("" for the file on disk) of nesting
  // level `level` (0 for the file on disk).
  void Container(const Source& source, ContainerKind kind, const std::string& path, unsigned level);

  const Limits& limits() const { return limits_; }
  bool Done() const { return stopped_ || over_total_; }
  bool stopped() const { return stopped_; }
  bool reported() const { return reported_; }

  Level& LevelAt(unsigned level);
  std::vector<std::uint8_t>& Chunk();
  std::string& Scratch() { return buffers_.scratch; }

  // A member of a level-`level` container: begin, append, deliver.
  void BeginMember(unsigned level);
  Take Append(unsigned level, const std::uint8_t* bytes, std::size_t n);
  // Bytes decompressed only to get past a cut member: they count toward
  // the total alone.
  Take Discard(std::size_t n);
  // Hands the member to the visitor, then opens it when it is a container.
  void Deliver(const std::string& path, unsigned level);
  // Reports the reason a Take other than kAll stands for at `path`.
  void ReportTake(const std::string& path, Take take);
  void Report(std::string_view path, std::string_view reason);

  // Levels that add no "//" to member paths (a message enclosed in a
  // message) still count toward the depth while they are open.
  void EnterHiddenLevel() { ++hidden_levels_; }
  void LeaveHiddenLevel() { --hidden_levels_; }
  // The nesting depth of a container at buffer level `level`.
  unsigned Depth(unsigned level) const { return level + hidden_levels_; }

  static std::string Join(const std::string& container, std::string_view name);

 private:
  const Limits& limits_;
  MemberVisitor& visitor_;
  ReaderBuffers& buffers_;
  std::uint64_t total_ = 0;
  bool stopped_ = false;
  bool over_total_ = false;
  bool reported_ = false;
  unsigned hidden_levels_ = 0;
};

// The readers for the two families; both report through the walk.
void ReadArchive(Walk& walk, const Source& source, ContainerKind kind, const std::string& path, unsigned level);
void ReadMail(Walk& walk, const Source& source, ContainerKind kind, const std::string& path, unsigned level);

// A member name as stored, without a leading "./" or "/".
std::string_view StripLeading(std::string_view name);

}  // namespace varnox::container

#endif  // VARNOX_CONTAINER_READ_WALK_H_
