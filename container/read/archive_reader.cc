// Archives and compressed streams through libarchive: one format per recognised kind, members streamed into the walk's buffers.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "container/read/walk.h"

namespace varnox::container {
namespace {

// libarchive reads the source through these; for memory the blocks point
// into the bytes themselves.
struct SourceState {
  // The source being read, referenced rather than copied, so it must outlive the archive handle
  // that holds this state.
  const Source* source;
  // Offset of the next byte ReadBlock hands out; SeekTo and SkipAhead move it and keep it between
  // 0 and size.
  std::uint64_t pos = 0;
  // The level's reusable block, used only for descriptor sources.
  std::vector<std::uint8_t>* block;
  // Set when ReadAt failed, so ErrorReason gives "read error" rather than libarchive's own
  // message.
  bool read_failed = false;
};

// Returning 0 at the end of the source tells libarchive the input is over.
la_ssize_t ReadBlock(struct archive* a, void* state_ptr, const void** out) {
  auto* s = static_cast<SourceState*>(state_ptr);
  const Source& src = *s->source;
  if (s->pos >= src.size) return 0;
  if (src.data) {
    // Memory sources are handed out in pieces of at most 1 MiB that point straight into the bytes,
    // with no copy; a 2.5 MiB source gives 1 MiB, 1 MiB, 0.5 MiB, then 0.
    std::uint64_t n = std::min<std::uint64_t>(src.size - s->pos, 1u << 20);
    *out = src.data + s->pos;
    s->pos += n;
    return static_cast<la_ssize_t>(n);
  }
  // Descriptor sources are read into the 64 KiB block; a short read becomes a short block, and the
  // next call overwrites the block.
  long long got = src.ReadAt(s->pos, s->block->data(), s->block->size());
  if (got < 0) {
    s->read_failed = true;
    // errno still holds pread's error here, so it is passed to libarchive with the message.
    archive_set_error(a, errno, "read error");
    return -1;
  }
  *out = s->block->data();
  s->pos += static_cast<std::uint64_t>(got);
  return static_cast<la_ssize_t>(got);
}

la_int64_t SeekTo(struct archive*, void* state_ptr, la_int64_t offset, int whence) {
  auto* s = static_cast<SourceState*>(state_ptr);
  // The base depends on whence: the start, the current position or the end of the source.
  la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(s->pos)
                                                                 : static_cast<la_int64_t>(s->source->size);
  la_int64_t to = base + offset;
  // A target before the start fails the seek; a target past the end is clamped to size.
  if (to < 0) return ARCHIVE_FATAL;
  s->pos = std::min<std::uint64_t>(static_cast<std::uint64_t>(to), s->source->size);
  return static_cast<la_int64_t>(s->pos);
}

la_int64_t SkipAhead(struct archive*, void* state_ptr, la_int64_t request) {
  auto* s = static_cast<SourceState*>(state_ptr);
  if (request <= 0) return 0;
  // Never skips past the end and returns only what was actually skipped, so a request beyond size
  // returns what was left.
  std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), s->source->size - s->pos);
  s->pos += n;
  return static_cast<la_int64_t>(n);
}

// Only the decoder for the kind already recognised is registered, so a file is never taken for
// another format.
void EnableFormat(struct archive* a, ContainerKind kind, bool raw_only) {
  // The no-filter reader is always on, so uncompressed archive kinds open directly.
  archive_read_support_filter_none(a);
  switch (kind) {
    case ContainerKind::kZip: archive_read_support_format_zip(a); break;
    case ContainerKind::kSevenZip: archive_read_support_format_7zip(a); break;
    case ContainerKind::kRar: archive_read_support_format_rar(a); break;
    case ContainerKind::kRar5: archive_read_support_format_rar5(a); break;
    case ContainerKind::kTar: archive_read_support_format_tar(a); break;
    case ContainerKind::kCpio: archive_read_support_format_cpio(a); break;
    case ContainerKind::kCab: archive_read_support_format_cab(a); break;
    case ContainerKind::kLha: archive_read_support_format_lha(a); break;
    case ContainerKind::kAr: archive_read_support_format_ar(a); break;
    case ContainerKind::kXar: archive_read_support_format_xar(a); break;
    case ContainerKind::kIso9660: archive_read_support_format_iso9660(a); break;
    default:
      // A compressed stream: only the in-library decompressors (never one
      // that runs an outside program), then a tar or cpio inside, else the
      // stream is one file. raw_only reads it as one file whatever it holds.
      archive_read_support_filter_gzip(a);
      archive_read_support_filter_bzip2(a);
      archive_read_support_filter_xz(a);
      archive_read_support_filter_lzma(a);
      archive_read_support_filter_zstd(a);
      archive_read_support_filter_compress(a);
      if (!raw_only) {
        archive_read_support_format_tar(a);
        archive_read_support_format_cpio(a);
      }
      // Raw comes last as the catch-all, so a stream that no other format claims is read as one
      // entry.
      archive_read_support_format_raw(a);
      break;
  }
}

// The file name a gzip header may store (FNAME), "" when there is none.
std::string GzipStoredName(const Source& source) {
  // Only the first 1024 bytes are looked at; a name that does not end within them gives "".
  std::uint8_t head[1024];
  long long got = source.ReadAt(0, head, sizeof head);
  // Fewer than the 10 fixed header bytes, or no gzip magic, means there is no header to read.
  if (got < 10 || head[0] != 0x1F || head[1] != 0x8B) return "";
  std::size_t n = static_cast<std::size_t>(got);
  std::size_t p = 10;
  // Byte 3 holds the flags; with the extra-field bit set, a two-byte little-endian length and that
  // many bytes are skipped, so length bytes 0x05 0x00 move p from 10 to 17.
  if (head[3] & 0x04) {
    if (p + 2 > n) return "";
    p += 2 + (head[p] | (head[p + 1] << 8));
  }
  // Without the name bit, or with the name starting past what was read, there is no name.
  if (!(head[3] & 0x08) || p >= n) return "";
  // The name runs to its NUL; if no NUL is found inside the buffer, no name is given.
  const void* nul = std::memchr(head + p, 0, n - p);
  if (!nul) return "";
  // Leading "./" and "/" are stripped, so "./dir/run.com" becomes "dir/run.com".
  return std::string(StripLeading(std::string_view(reinterpret_cast<const char*>(head + p),
                                                   static_cast<const std::uint8_t*>(nul) - (head + p))));
}

std::string ErrorReason(struct archive* a, const SourceState& state) {
  if (state.read_failed) return "read error";
  const char* message = archive_error_string(a);
  std::string m = message ? message : "";
  // ASCII upper case is folded to lower case so the substring checks match either case.
  for (char& c : m) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Encryption wording wins over unsupported-method wording; any other message counts as
  // corruption.
  if (m.find("passphrase") != std::string::npos || m.find("encrypt") != std::string::npos ||
      m.find("decrypt") != std::string::npos)
    return "encrypted member";
  if (m.find("unsupported") != std::string::npos || m.find("not supported") != std::string::npos)
    return "unsupported compression method";
  return "corrupt or truncated archive";
}

// Whether getting past the rest of an entry costs a seek rather than
// decompressing it.
bool CheapSkip(struct archive* a) {
  // More than one filter means a decompressor sits under the format, and skipping through it still
  // decompresses.
  if (archive_filter_count(a) > 1) return false;
  switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
    case ARCHIVE_FORMAT_TAR:
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_ISO9660:
    case ARCHIVE_FORMAT_AR:
      return true;
    default:
      return false;
  }
}

// Frees the handle on every return from ReadArchiveAs, early ones included.
struct ArchiveCloser {
  struct archive* a;
  ~ArchiveCloser() { archive_read_free(a); }
};

}  // namespace

namespace {

// One read of the container; true when it was read as a tar or cpio that
// ended before its first member. A tar reader takes a stream that begins
// with zero blocks for an empty archive, so a compressed file whose bytes
// begin with zeros (a disk image, or anything hidden behind them) would
// give nothing at all: the caller reads such a stream again as one file.
bool ReadArchiveAs(Walk& walk, const Source& source, ContainerKind kind, const std::string& path,
                   unsigned level, bool raw_only) {
  const Limits& limits = walk.limits();
  Level& here = walk.LevelAt(level);
  // The block is kept per level, so a nested reader never writes into the block the outer handle
  // last received.
  if (!source.data && here.block.size() < (64u << 10)) here.block.resize(64u << 10);
  SourceState state{&source, 0, &here.block, false};
  struct archive* a = archive_read_new();
  if (!a) {
    walk.Report(path, "corrupt or truncated archive");
    return false;
  }
  ArchiveCloser closer{a};
  EnableFormat(a, kind, raw_only);
  archive_read_set_read_callback(a, ReadBlock);
  archive_read_set_seek_callback(a, SeekTo);
  archive_read_set_skip_callback(a, SkipAhead);
  archive_read_set_callback_data(a, &state);
  // Opening already reads the first block and picks the format, so a start that cannot be read or
  // recognised is reported against the container path.
  if (archive_read_open1(a) != ARCHIVE_OK) {
    walk.Report(path, ErrorReason(a, state));
    return false;
  }
  std::uint64_t members = 0;
  // Each piece read into the shared chunk goes to Append or Discard before the next read, so
  // nested reads can reuse it.
  std::vector<std::uint8_t>& chunk = walk.Chunk();
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    // True only for a compressed stream taken as tar or cpio that gave no member; gzip of 2048
    // zero bytes followed by data ends here with no members and two filters.
    if (r == ARCHIVE_EOF)
      return members == 0 && archive_filter_count(a) > 1 &&
             (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_RAW;
    // Failures worse than a warning; a header with only a warning is still used.
    if (r < ARCHIVE_WARN) {
      // A fatal error before any member, with encrypted entries detected, is taken to mean the
      // headers themselves are encrypted.
      if (archive_read_has_encrypted_entries(a) == 1 && r == ARCHIVE_FATAL && members == 0)
        walk.Report(path, "encrypted archive");
      else
        walk.Report(path, ErrorReason(a, state));
      // A fatal error ends this container; a lesser failure moves on to the next header.
      if (r == ARCHIVE_FATAL || r == ARCHIVE_RETRY) return false;
    }
    // Counted before the failure skip, so failing headers count too; with max_members 3 the fourth
    // header ends the read.
    if (++members > limits.max_members) {
      walk.Report(path, "more than " + std::to_string(limits.max_members) + " members");
      return false;
    }
    if (r < ARCHIVE_WARN) continue;
    // Only regular files with data of their own become members: directories, symlinks and
    // hard-link entries give none.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;

    std::string name;
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
      name = kind == ContainerKind::kGzip ? GzipStoredName(source) : "";
      if (name.empty()) name = "data";
    } else {
      const char* stored = archive_entry_pathname_utf8(entry);
      if (!stored) stored = archive_entry_pathname(entry);
      name = std::string(StripLeading(stored ? stored : ""));
      // A nameless entry is named by its count, so the third header gives "entry3".
      if (name.empty()) name = "entry" + std::to_string(members);
    }
    std::string member_path = Walk::Join(path, name);
    // Encrypted entries are reported before any buffer is touched, so they are never delivered.
    if (archive_entry_is_encrypted(entry)) {
      walk.Report(member_path, "encrypted member");
      continue;
    }

    walk.BeginMember(level);
    // Compressed bytes consumed so far, the base from which this member's ratio is measured.
    la_int64_t raw_start = archive_filter_bytes(a, -1);
    std::uint64_t out = 0;
    Take take = Take::kAll;
    bool ratio_cut = false;
    la_ssize_t got = 0;
    while ((got = archive_read_data(a, chunk.data(), chunk.size())) > 0) {
      take = walk.Append(level, chunk.data(), static_cast<std::size_t>(got));
      out += static_cast<std::uint64_t>(got);
      if (take != Take::kAll) break;
      // The ratio is judged only once ratio_check_bytes have come out; 262144 bytes out of 2048
      // consumed gives 128, above a max_ratio of 100.
      if (out >= limits.ratio_check_bytes) {
        la_int64_t consumed = archive_filter_bytes(a, -1) - raw_start;
        // At least 1, so the division is never by zero.
        std::uint64_t in = consumed > 0 ? static_cast<std::uint64_t>(consumed) : 1;
        if (out / in > limits.max_ratio) {
          ratio_cut = true;
          walk.LevelAt(level).cut = true;
          break;
        }
      }
    }
    bool damaged = got < 0;
    std::string damage = damaged ? ErrorReason(a, state) : "";
    if (damaged) walk.LevelAt(level).cut = true;
    // A damaged member that produced some bytes is still delivered, marked cut; an empty damaged
    // one is only reported.
    if (walk.LevelAt(level).size > 0 || !damaged) walk.Deliver(member_path, level);
    if (walk.stopped()) return false;
    // Reports come after delivery, so the visitor sees the member before the reason it was cut.
    if (ratio_cut) walk.Report(member_path, "compression ratio above " + std::to_string(limits.max_ratio));
    walk.ReportTake(member_path, take);
    if (damaged) {
      walk.Report(member_path, damage);
      if (got == ARCHIVE_FATAL) return false;
    }
    if (walk.Done()) return false;
    // Past the rest of a cut member: a seek where the format allows it,
    // else decompressed and thrown away, bounded by the total.
    if (take != Take::kAll || ratio_cut) {
      if (CheapSkip(a)) {
        if (archive_read_data_skip(a) == ARCHIVE_FATAL) {
          walk.Report(path, ErrorReason(a, state));
          return false;
        }
      } else {
        while ((got = archive_read_data(a, chunk.data(), chunk.size())) > 0) {
          // Thrown-away bytes still count toward the total, so a member cut for its size cannot
          // expand without bound.
          if (walk.Discard(static_cast<std::size_t>(got)) != Take::kAll) {
            walk.ReportTake(path, Take::kTotalFull);
            return false;
          }
        }
        if (got == ARCHIVE_FATAL) {
          walk.Report(path, ErrorReason(a, state));
          return false;
        }
      }
    }
  }
}

}  // namespace

// The raw-only second read runs only when the first read took a compressed stream as an empty tar
// or cpio; it then delivers the whole stream as one member.
void ReadArchive(Walk& walk, const Source& source, ContainerKind kind, const std::string& path, unsigned level) {
  if (ReadArchiveAs(walk, source, kind, path, level, false)) ReadArchiveAs(walk, source, kind, path, level, true);
}

}  // namespace varnox::container
