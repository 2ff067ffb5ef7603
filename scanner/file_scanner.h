// One file scanner per thread: its own entry sample and buffers, the chain of
// engines in their order, and the verdict as a value.
#ifndef VARNOX_SCANNER_FILE_SCANNER_H_
#define VARNOX_SCANNER_FILE_SCANNER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "container/module_loader.h"
#include "container/reader.h"
#include "dos/sample.h"
#include "bytes/byte_file.h"
#include "scanner/options.h"
#include "text/bounded_string.h"
#include "sigfiles/signature_set.h"

namespace varnox {

// A descriptor of an examined file, kept open for a move to the quarantine:
// a copy to another file system reads the file that the scan read instead
// of opening its name again. Every copy of the verdict shares the one
// descriptor; the last of them closes it.
class HeldFile {
 public:
  // A duplicate of fd; null when none can be had (the move then fails
  // where it would have to copy).
  static std::shared_ptr<const HeldFile> Duplicate(int fd);
  explicit HeldFile(int fd) : fd_(fd) {}
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The file a verdict was given for, as its open descriptor saw it: an
// erasure must find the same device and inode under the name again.
struct ExaminedFile {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Set for a finding under -move only: clean files and erasures keep no
  // descriptor open.
  std::shared_ptr<const HeldFile> file = nullptr;
};

// A verdict counts as a finding unless it is empty or informational: a name
// that begins with "[" (packers, tools, known clean files) is never reported.
inline bool CountsAsFinding(std::string_view verdict) {
  return !verdict.empty() && verdict[0] != '[';
}

// Which engine gave a verdict.
enum class Engine { kNone, kTrojanTable, kTrojanSignature, kIrc, kScript, kHeader, kEntryCode };

// What a member of a container (an archive, a compressed file, a mail)
// was found to be, or why it could not be examined.
struct MemberVerdict {
  std::string member;  // its path inside the file on disk, levels joined by "//"
  Str255 text;         // empty for a clean member
  Engine engine = Engine::kNone;
  std::string not_examined;  // the reason it could not be examined; empty when it was

  bool IsFinding() const { return not_examined.empty() && CountsAsFinding(text.view()); }
  bool IsNote() const { return text.view().starts_with("Note: "); }
};

struct ScanVerdict {
  Str255 text;  // empty for a clean file
  Engine engine = Engine::kNone;
  ExaminedFile examined;
  // Set when a signature lookup cannot go on: the run ends at this file
  // with the fatal report for the file of fatal_extension.
  SigFatal fatal = SigFatal::kNone;
  const char* fatal_extension = "";
  const std::string* fatal_file = nullptr;  // its located path

  // Why the file could not be opened or read (errno), 0 when it was
  // examined: a file not examined is never reported clean.
  int not_examined = 0;

  // The members of the file, when it is a container, in the order they
  // were read: each member's verdict, and what could not be examined. Empty
  // for any other file (and when containers are not opened).
  std::vector<MemberVerdict> members;
  std::uint64_t members_checked = 0;  // members examined (at every level)

  bool IsFinding() const { return not_examined == 0 && CountsAsFinding(text.view()); }
  // "Note: ...": shown and counted, never erased.
  bool IsNote() const { return text.view().starts_with("Note: "); }
  // The file or one of its members is a finding (a note aside): what
  // erases or moves the file on disk. A member cannot be cut out of its
  // container, so the whole file goes.
  bool HoldsErasableFinding() const;
  // The member whose finding erases or moves the file; null when the
  // file's own verdict does, or when nothing does.
  const MemberVerdict* ErasingMember() const;
  // The file or one of its members is a finding, notes included.
  bool HoldsFinding() const;
};

// Examines files; writes no console, ends no process, touches no global.
// One object per thread; the options and the signature set are shared.
class FileScanner : private SignatureLookup {
 public:
  // Containers are read by a reader from `readers`, made when the first
  // one is met: by default the container module, loaded then.
  FileScanner(const Options& options, const SignatureSet& signatures,
              const container::ReaderFactory& readers = container::ModuleReaders())
      : options_(options), signatures_(signatures), readers_(readers) {}
  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  // size (and the type, when known) is what the caller's directory listing
  // reported: the name is not looked at again before it is opened.
  // dir, when not null, is the file's directory held open by the walk.
  // opened, when it holds a descriptor, is the file as the walk opened it:
  // that descriptor is read (and closed), the name is not opened again.
  ScanVerdict Scan(const std::string& path, std::int64_t size,
                   ListedAs listed = ListedAs::kUnknown, const OpenDirectory* dir = nullptr,
                   OpenedFile* opened = nullptr);
  // The sample the last scan left. Its header (the first 32 bytes) is always
  // the last file's; the rest is that file's only when its scan reached the
  // DOS chain (a scan that ended at a trojan, script or header verdict
  // leaves an earlier file's bytes there, which no verdict reads).
  const Sample& sample() const { return sample_; }
  // A flag that, once set, stops the reading of a container between two
  // members (the run is stopping); null for none.
  void set_stop(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  class MemberScan;
  Str255 Name(std::string_view extension, std::string_view search_text, std::uint64_t size,
              std::uint16_t score, bool heuristics) override;
  // Every engine in its order over an open file (or member) of at least
  // 32 bytes; name gives the extension rules.
  void Examine(ByteFile& file, std::string_view name, std::int64_t size, ScanVerdict* verdict);
  // Opens the open file as a container when its bytes say it is one, and
  // examines every member into verdict->members.
  void ExamineMembers(ScanVerdict* verdict);

  const Options& options_;
  const SignatureSet& signatures_;
  Sample sample_;
  ByteFile file_;  // the file being scanned; every engine reads its buffers
  ByteFile member_;  // the container member being scanned
  const container::ReaderFactory& readers_;
  // Made by the first container this scanner meets, then kept.
  std::unique_ptr<container::Reader> reader_;
  bool reader_made_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  // The first fatal lookup of the file being scanned.
  SigFatal fatal_ = SigFatal::kNone;
  const char* fatal_extension_ = "";
};

// Under -all, a finding on a file that is no DOS program (by its start or
// by its extension) is only a suspicion.
Str255 WithSuspectPrefix(const Str255& verdict, bool scan_all, bool is_program);

}  // namespace varnox

#endif  // VARNOX_SCANNER_FILE_SCANNER_H_
