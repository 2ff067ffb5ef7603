// The container reader's walk: member buffers per nesting level, the limits, delivery to the visitor and nested opening.
#include "container/read/container_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "container/read/walk.h"

namespace varnox::container {

// Clamps n to what is left of the source, and returns 0 at or past the end.
long long Source::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (offset >= size) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
  if (data) {
    // Memory sources are copied; descriptor sources use pread, which leaves the descriptor's
    // offset untouched.
    std::copy(data + offset, data + offset + n, out);
    return static_cast<long long>(n);
  }
  for (;;) {
    ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    // An interrupted pread is retried; any other failure returns -1 with errno set, and a short
    // count is returned as it is.
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// Loops, so mixed prefixes all go: "/./a" becomes "a" and "./lead/dot.txt" becomes "lead/dot.txt".
std::string_view StripLeading(std::string_view name) {
  for (;;) {
    if (name.starts_with("./")) {
      name.remove_prefix(2);
    } else if (name.starts_with("/")) {
      name.remove_prefix(1);
    } else {
      return name;
    }
  }
}

std::string Walk::Join(const std::string& container, std::string_view name) {
  // Top-level members keep their own name; nested ones are joined with "//", as in
  // "bundle/inner.zip//run.com".
  if (container.empty()) return std::string(name);
  std::string path = container;
  path += "//";
  path += name;
  return path;
}

Level& Walk::LevelAt(unsigned level) {
  while (buffers_.levels.size() <= level) buffers_.levels.push_back(std::make_unique<Level>());
  return *buffers_.levels[level];
}

std::vector<std::uint8_t>& Walk::Chunk() {
  // One 64 KiB chunk serves every level.
  if (buffers_.chunk.size() < (64u << 10)) buffers_.chunk.resize(64u << 10);
  return buffers_.chunk;
}

void Walk::Report(std::string_view path, std::string_view reason) {
  // Any report makes the read end as kIncomplete.
  reported_ = true;
  visitor_.NotExamined(path, reason);
}

void Walk::BeginMember(unsigned level) {
  Level& lv = LevelAt(level);
  lv.memory.clear();
  // Closing the spool drops the previous member's temporary file before the new member starts.
  lv.spool.Close();
  lv.spooled = false;
  lv.size = 0;
  lv.cut = false;
}

Take Walk::Append(unsigned level, const std::uint8_t* bytes, std::size_t n) {
  Level& lv = LevelAt(level);
  // The room left under each limit, 0 once that limit is reached.
  std::uint64_t member_room = limits_.max_member_bytes > lv.size ? limits_.max_member_bytes - lv.size : 0;
  std::uint64_t total_room = limits_.max_total_bytes > total_ ? limits_.max_total_bytes - total_ : 0;
  // Takes as much as all three bounds allow; n of 64 KiB with 24 bytes of member room takes 24.
  std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>({n, member_room, total_room}));
  if (take > 0) {
    // The first piece that would pass in_memory_bytes moves the held bytes to a temporary file,
    // and every later piece goes there; with 64 KiB allowed, 60 KiB held and 8 KiB arriving, the
    // 60 KiB are written first, then the 8 KiB.
    if (!lv.spooled && lv.size + take > limits_.in_memory_bytes) {
      if (!lv.spool.Open() || !lv.spool.Append(lv.memory.data(), lv.memory.size())) {
        lv.spool.Close();
        lv.cut = true;
        return Take::kSpoolFailed;
      }
      lv.spooled = true;
      lv.memory.clear();
    }
    if (lv.spooled) {
      if (!lv.spool.Append(bytes, take)) {
        // The size follows what the file actually holds, and total_ is not raised for the failed
        // piece.
        lv.size = lv.spool.size();
        lv.cut = true;
        return Take::kSpoolFailed;
      }
    } else {
      lv.memory.insert(lv.memory.end(), bytes, bytes + take);
    }
    lv.size += take;
    total_ += take;
  }
  if (take == n) return Take::kAll;
  lv.cut = true;
  // If the total is the tighter bound, or both run out together, the whole walk is full; otherwise
  // only this member is.
  if (take == total_room && total_room <= member_room) {
    over_total_ = true;
    return Take::kTotalFull;
  }
  return Take::kMemberFull;
}

Take Walk::Discard(std::size_t n) {
  // All or nothing: a piece that would pass the limit is not counted.
  if (total_ + n > limits_.max_total_bytes) {
    over_total_ = true;
    return Take::kTotalFull;
  }
  total_ += n;
  return Take::kAll;
}

void Walk::ReportTake(const std::string& path, Take take) {
  switch (take) {
    case Take::kAll:
      break;
    case Take::kMemberFull:
      Report(path, "member larger than " + SizeText(limits_.max_member_bytes) + ", scanned in part");
      break;
    case Take::kTotalFull:
      // Always reported against "", the file itself, whichever member reached the limit.
      Report("", "expands beyond " + SizeText(limits_.max_total_bytes) + " in total");
      break;
    case Take::kSpoolFailed:
      Report(path, "no room for a temporary copy, scanned in part");
      break;
  }
}

void Walk::Deliver(const std::string& path, unsigned level) {
  Level& lv = LevelAt(level);
  MemberBytes bytes;
  Source source;
  if (lv.spooled) {
    bytes.fd = lv.spool.fd();
    source.fd = lv.spool.fd();
  } else {
    bytes.data = lv.memory.data();
    source.data = lv.memory.data();
  }
  bytes.size = source.size = lv.size;
  bytes.cut = lv.cut;
  // The temporary file goes once the member and its own members are done.
  struct CloseSpool {
    Level& lv;
    ~CloseSpool() { lv.spool.Close(); }
  } close_spool{lv};
  if (!visitor_.Member(path, bytes)) {
    stopped_ = true;
    return;
  }
  // Once the total is reached, a member is still handed over but never opened.
  if (over_total_) return;
  ContainerKind kind;
  if (lv.spooled) {
    // A spooled member is recognised from its head, read from the file into the level's head
    // buffer.
    lv.head.resize(32768 + 2048);
    long long got = source.ReadAt(0, lv.head.data(), lv.head.size());
    kind = got > 0 ? RecogniseBytes(lv.head.data(), static_cast<std::size_t>(got)) : ContainerKind::kNone;
  } else {
    kind = RecogniseBytes(lv.memory.data(), lv.memory.size());
  }
  if (kind == ContainerKind::kNone) return;
  // At the depth limit the member is reported instead of opened; it has already been delivered as
  // bytes.
  if (Depth(level) + 1 >= limits_.max_depth) {
    Report(path, NestingReason(limits_.max_depth));
    return;
  }
  // Opened one level deeper, so its members use their own Level while this level's bytes and spool
  // stay intact.
  Container(source, kind, path, level + 1);
}

void Walk::Container(const Source& source, ContainerKind kind, const std::string& path, unsigned level) {
  switch (FamilyOf(kind)) {
    case ContainerFamily::kNone:
      return;
    case ContainerFamily::kArchive:
    case ContainerFamily::kCompressed:
      ReadArchive(*this, source, kind, path, level);
      return;
    case ContainerFamily::kMail:
      ReadMail(*this, source, kind, path, level);
      return;
    case ContainerFamily::kNotRead: {
      std::string reason(KindName(kind));
      // The kind name is upper-cased for the reason, giving "ARJ archives are not read".
      std::transform(reason.begin(), reason.end(), reason.begin(), [](char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      });
      Report(path, reason + " archives are not read");
      return;
    }
  }
}

ContainerReader::ContainerReader(Limits limits)
    : limits_(limits), buffers_(std::make_unique<ReaderBuffers>()) {}

ContainerReader::~ContainerReader() = default;

namespace {

ReadStatus Run(const Limits& limits, ReaderBuffers& buffers, const Source& source, ContainerKind kind,
               MemberVisitor& visitor) {
  Walk walk(limits, visitor, buffers);
  walk.Container(source, kind, "", 0);
  // The spooled members' files go as soon as the read is over.
  for (auto& level : buffers.levels) level->spool.Close();
  // Stopping takes precedence over any reports.
  if (walk.stopped()) return ReadStatus::kStopped;
  return walk.reported() ? ReadStatus::kIncomplete : ReadStatus::kComplete;
}

}  // namespace

ReadStatus ContainerReader::Read(int fd, std::uint64_t size, ContainerKind kind, MemberVisitor& visitor) {
  Source source;
  source.fd = fd;
  source.size = size;
  return Run(limits_, *buffers_, source, kind, visitor);
}

ReadStatus ContainerReader::Read(std::span<const std::uint8_t> bytes, ContainerKind kind, MemberVisitor& visitor) {
  Source source;
  source.data = bytes.data();
  source.size = bytes.size();
  static const std::uint8_t kEmpty = 0;
  // An empty span may carry a null pointer; pointing at a static byte keeps the memory path
  // selected, and with size 0 the byte is never read.
  if (!source.data) source.data = &kEmpty;
  return Run(limits_, *buffers_, source, kind, visitor);
}

namespace {

class BuiltInFactory final : public ReaderFactory {
 public:
  std::unique_ptr<Reader> Make(const Limits& limits) const override {
    return std::make_unique<ContainerReader>(limits);
  }
};

}  // namespace

const ReaderFactory& BuiltInReaders() {
  // One factory for the whole program, built on first use.
  static const BuiltInFactory factory;
  return factory;
}

}  // namespace varnox::container
