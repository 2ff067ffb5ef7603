// The per-file pipeline: one open, the engines in their order, the verdict.
#include "scanner/file_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "container/recognise.h"
#include "dos/detector_chain.h"
#include "dos/entry.h"
#include "text/text.h"
#include "script/irc_scanner.h"
#include "script/script_scanner.h"
#include "sigfiles/fingerprint.h"
#include "trojan/trojan.h"

namespace varnox {
namespace {

constexpr std::size_t kHeaderSize = 32;

Str255 CorruptedHeaderNote(std::int64_t size, std::int32_t entry) {
  return Str255("Note: Corrupted MS-DOS Header! Size=") + FormatNum(size) + ", EP=" +
         FormatNum(entry);
}

}  // namespace

bool ScanVerdict::HoldsErasableFinding() const {
  return (IsFinding() && !IsNote()) || ErasingMember() != nullptr;
}

const MemberVerdict* ScanVerdict::ErasingMember() const {
  if (IsFinding() && !IsNote()) return nullptr;
  for (const MemberVerdict& m : members)
    if (m.IsFinding() && !m.IsNote()) return &m;
  return nullptr;
}

bool ScanVerdict::HoldsFinding() const {
  if (IsFinding()) return true;
  for (const MemberVerdict& m : members)
    if (m.IsFinding()) return true;
  return false;
}

// Each member of a container through the same engines as a file named by
// its member name; the reader opens the containers among them in turn.
class FileScanner::MemberScan : public container::MemberVisitor {
 public:
  MemberScan(FileScanner& scanner, ScanVerdict* out) : scanner_(scanner), out_(*out) {}

  bool Member(std::string_view member_path, const container::MemberBytes& bytes) override {
    if (scanner_.stop_ != nullptr && scanner_.stop_->load(std::memory_order_relaxed)) return false;
    ByteFile& file = scanner_.member_;
    if (bytes.InMemory()) {
      OpenMemory(&file, bytes.data, static_cast<std::size_t>(bytes.size));
    } else if (!OpenDescriptor(&file, bytes.fd)) {
      Add(member_path).not_examined = "read error";
      return true;
    }
    ++out_.members_checked;
    ScanVerdict verdict;
    const std::int64_t size = static_cast<std::int64_t>(bytes.size);
    // The extension rules look at the member's own name, the part after
    // the last level.
    std::size_t level = member_path.rfind("//");
    std::string_view name = level == std::string_view::npos ? member_path : member_path.substr(level + 2);
    if (size >= static_cast<std::int64_t>(kHeaderSize)) scanner_.Examine(file, name, size, &verdict);
    bool read_failed = file.read_error();
    file.Close();
    MemberVerdict& m = Add(member_path);
    if (scanner_.fatal_ != SigFatal::kNone) return false;
    if (read_failed) {
      m.not_examined = "read error";
      return true;
    }
    m.text = verdict.text;
    m.engine = m.text.empty() ? Engine::kNone : verdict.engine;
    return true;
  }

  void NotExamined(std::string_view member_path, std::string_view reason) override {
    Add(member_path).not_examined = std::string(reason);
  }

 private:
  MemberVerdict& Add(std::string_view member_path) {
    MemberVerdict& m = out_.members.emplace_back();
    m.member = std::string(member_path);
    return m;
  }

  FileScanner& scanner_;
  ScanVerdict& out_;
};

void FileScanner::ExamineMembers(ScanVerdict* out) {
  const std::uint8_t* head;
  std::size_t n = file_.View(0, &head);
  container::ContainerKind kind = container::Recognise(head, n);
  // An ISO 9660 image says so only 32 KiB in: one more small read, and only
  // for a file whose start looks like that of a disk image.
  if (kind == container::ContainerKind::kNone && file_.size() > 32768 + 2048 &&
      container::MayBeIso9660(head, n)) {
    std::uint8_t descriptor[8];
    std::size_t got = file_.ReadAt(32768, descriptor, sizeof descriptor);
    if (container::IsIso9660Descriptor(descriptor, got)) kind = container::ContainerKind::kIso9660;
  }
  if (kind == container::ContainerKind::kNone) return;
  MemberScan scan(*this, out);
  if (!reader_made_) {
    reader_ = readers_.Make(options_.unpack_limits);
    reader_made_ = true;
  }
  // Without a reader the container is not examined, so never clean.
  if (reader_ == nullptr) {
    scan.NotExamined("", container::kNoReaderReason);
    return;
  }
  // What a stop left unread is not examined: the file is not clean for it.
  if (reader_->Read(file_.fd(), file_.size(), kind, scan) == container::ReadStatus::kStopped &&
      fatal_ == SigFatal::kNone)
    out->members.push_back(MemberVerdict{"", Str255(), Engine::kNone, "scan stopped"});
}

std::shared_ptr<const HeldFile> HeldFile::Duplicate(int fd) {
  int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return std::make_shared<const HeldFile>(copy);
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

Str255 WithSuspectPrefix(const Str255& verdict, bool scan_all, bool is_program) {
  if (CountsAsFinding(verdict.view()) && scan_all && !is_program) return Str255("Suspect: ") + verdict;
  return verdict;
}

Str255 FileScanner::Name(std::string_view extension, std::string_view search_text,
                         std::uint64_t size, std::uint16_t score, bool heuristics) {
  if (fatal_ != SigFatal::kNone) return Str255();
  SigName found = signatures_.Lookup(extension, search_text, size, score, heuristics);
  if (found.fatal != SigFatal::kNone) {
    fatal_ = found.fatal;
    fatal_extension_ = extension == "irc" ? "irc" : extension == "wsm" ? "wsm" : "trj";
  }
  return found.name;
}

// Steps 5 to 12 for an open file of at least 32 bytes. A fatal lookup ends
// the examination where it happened.
void FileScanner::Examine(ByteFile& file, std::string_view path, std::int64_t size,
                          ScanVerdict* out) {
  // No byte of an earlier file may reach this file's verdict: each byte is
  // zeroed once, where the reads leave it unset. Until the chain, only the
  // header is read; the bytes past it are set below, before the chain runs.
  sample_.length = 0;
  const std::size_t header = file.ReadAt(0, sample_.bytes, kHeaderSize);
  std::memset(sample_.bytes + header, 0, kHeaderSize - header);
  std::uint32_t fingerprint = HeaderFingerprint(sample_.bytes);
  // The entry depends on the header alone (and on one pointer word in the
  // file), so it is known before the trojan engines run; they need the
  // program flag for the prefix rule.
  std::int32_t entry = GetEntryOffset(
      sample_.bytes, size,
      [&file](std::uint32_t at, std::uint16_t* word) {
        std::uint8_t b[2];
        if (file.ReadAt(at, b, 2) != 2) return false;
        *word = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
      },
      &sample_.is_program);
  const bool all = options_.scan_all;
  // A file with a program's extension is a program even when its start
  // holds none of the entry forms (a COM virus without a jump at its start).
  // The name's extension is looked at once for all the rules that ask.
  const bool program_name = IsProgramFile(path);
  const bool program = sample_.is_program || program_name;

  // Every engine reads the one file opened and checked here; what one of
  // them has read, the next one takes from memory.
  Str255 verdict = TrojanLookup(file, size, fingerprint);
  out->engine = Engine::kTrojanTable;
  if (verdict.empty()) {
    verdict = TrojanSigLookup(sample_.bytes, signatures_, *this);
    out->engine = Engine::kTrojanSignature;
    if (fatal_ != SigFatal::kNone) return;
  }
  if (!verdict.empty()) {
    out->text = WithSuspectPrefix(verdict, all, program);
    return;
  }

  if (size > 40 && (program_name || IsScriptFile(path) || (all && !sample_.is_program))) {
    verdict = ScanIrcFile(file, *this);
    out->engine = Engine::kIrc;
    if (fatal_ != SigFatal::kNone) return;
    if (verdict.empty()) {
      verdict = ScanScriptFile(file, options_.heuristics, *this);
      out->engine = Engine::kScript;
      if (fatal_ != SigFatal::kNone) return;
    }
    if (!verdict.empty()) {
      out->text = verdict;
      return;
    }
  }

  if (entry >= size && sample_.is_program) {
    verdict = CorruptedHeaderNote(size, entry);
    out->engine = Engine::kHeader;
  } else {
    // A negative entry cannot be positioned to: the header stays, the rest
    // is zeroed, nothing else is read.
    if (entry < 0) {
      std::memset(sample_.bytes + kHeaderSize, 0, kSampleSize - kHeaderSize);
    } else {
      // What the read does not reach is zeroed: the header bytes and the
      // zeros below them are overwritten either way.
      std::size_t got = file.ReadAt(entry, sample_.bytes, kSampleSize);
      std::memset(sample_.bytes + got, 0, kSampleSize - got);
      sample_.length = static_cast<std::uint16_t>(got);
    }
    ChainInput in(sample_);
    in.sample_length = sample_.length;
    in.program_file = program_name;
    // Heuristics only add: a name the exact detectors give stays, and only
    // code they leave unnamed is looked at again with heuristics, whose
    // earlier steps would otherwise answer first with a generic name.
    in.heuristics = options_.heuristics;
    verdict = RunExactThenHeuristicChain(in);
    // The entry-code file only names what every built-in row left unnamed.
    if (verdict.empty()) {
      if (auto name = signatures_.EntryName(sample_.bytes, sample_.length)) verdict = Str255(*name);
    }
    out->engine = Engine::kEntryCode;
  }
  out->text = WithSuspectPrefix(verdict, all, program);
}

ScanVerdict FileScanner::Scan(const std::string& path, std::int64_t size, ListedAs listed,
                              const OpenDirectory* dir, OpenedFile* opened) {
  ScanVerdict out;
  fatal_ = SigFatal::kNone;
  fatal_extension_ = "";
  const bool walk_opened = opened != nullptr && opened->is_open();
  if (size >= static_cast<std::int64_t>(kHeaderSize)) {
    if (walk_opened ? !AdoptOpenedFile(&file_, opened)
                    : !OpenScannedFile(&file_, path, listed, dir)) {
      out.not_examined = file_.error_number();
    } else {
      Examine(file_, path, size, &out);
      if (options_.unpack && fatal_ == SigFatal::kNone && !file_.read_error()) ExamineMembers(&out);
      // A read that failed leaves the verdict of the bytes before it, which
      // says nothing about the rest of the file.
      if (file_.read_error() && fatal_ == SigFatal::kNone) {
        out.not_examined = file_.error_number() != 0 ? file_.error_number() : EIO;
        out.text = Str255();
      }
      out.examined = ExaminedFile{true, file_.device(), file_.inode()};
      // A move may have to copy the finding to another file system, from
      // this descriptor: the name may be something else by then.
      if (!options_.move_dir.empty() && fatal_ == SigFatal::kNone && out.HoldsErasableFinding())
        out.examined.file = HeldFile::Duplicate(file_.fd());
      file_.Close();
    }
  } else if (walk_opened) {
    opened->Reset();  // too short to examine
  }
  if (out.text.empty()) out.engine = Engine::kNone;
  out.fatal = fatal_;
  out.fatal_extension = fatal_extension_;
  if (fatal_ != SigFatal::kNone) out.fatal_file = &signatures_.Path(fatal_extension_);
  if (fatal_ != SigFatal::kNone) {
    out.text = Str255();
    out.members.clear();
  }
  return out;
}

}  // namespace varnox
