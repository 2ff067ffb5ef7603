// The script signature files: location, version check, self-test and name lookups.
#include "script/sigfile.h"

#include <deque>
#include <memory>

#include "driver/console.h"
#include "driver/locate.h"
#include "driver/report.h"
#include "driver/run_state.h"
#include "script/sig_lines.h"
#include "script/sigdb.h"

namespace varnox {
namespace {

// One slot per extension, kept for the whole process. found and path are settled when Locate makes
// the slot, while loaded and db are set by the first Load. A file is therefore located once and
// read at most once, and later changes on disk are never seen.
struct SigFileSlot {
  std::string extension;
  bool found = false;
  std::string path;  // full path, or the bare second candidate
  bool loaded = false;
  std::unique_ptr<SigDatabase> db;  // null when the file could not be opened
};

// The slots live in a deque so that push_back in Locate leaves references to earlier slots valid,
// which callers hold while other extensions are located.
std::deque<SigFileSlot>& Slots() {
  static std::deque<SigFileSlot> slots;
  return slots;
}

// The file of the lookup in progress, named by the fatal reports.
std::string& CurrentFileName() {
  static std::string name;
  return name;
}

// Returns the slot already made for this extension, or makes one. The program's own path plus the
// extension is searched first, then "virscan.<ext>". For example, a program at dir/varnox looking
// for "irc" tries dir/varnox.irc first.
SigFileSlot& Locate(std::string_view extension) {
  for (SigFileSlot& slot : Slots())
    if (slot.extension == extension) return slot;
  SigFileSlot slot;
  slot.extension = std::string(extension);
  std::string bare = "virscan." + slot.extension;
  slot.found = LocateFile(Run().ProgramPath + "." + slot.extension, &slot.path) ||
               LocateFile(bare, &slot.path);
  // Without a find, the bare name stays as the path, and that is what the fatal report shows.
  if (!slot.found) slot.path = bare;
  Slots().push_back(std::move(slot));
  return Slots().back();
}

// loaded is set before the read, so a file that fails to open is not tried again and every later
// call gives null. A failed close is only reported; the bytes read are still parsed.
const SigDatabase* Load(SigFileSlot& slot) {
  if (!slot.loaded) {
    slot.loaded = true;
    std::string bytes;
    bool close_failed = false;
    if (ReadWholeFile(slot.path, &bytes, &close_failed)) {
      if (close_failed) WriteLine(Str255("GetVirusName: Close Error on ") + ShownName(slot.path));
      slot.db = std::make_unique<SigDatabase>(bytes);
    }
  }
  return slot.db.get();
}

}  // namespace

void LocateSignatureFiles() {
  for (std::string_view extension : {"wsm", "irc", "trj"}) Locate(extension);
}

bool LocatedSignatureFile(std::string_view extension, std::string* path) {
  const SigFileSlot& slot = Locate(extension);
  *path = slot.path;
  return slot.found;
}

Str255 GetSigVirusName(std::string_view extension, std::string_view search_text,
                       std::uint64_t size, std::uint16_t score, bool heuristics) {
  SigFileSlot& slot = Locate(extension);
  // Set before any fatal report, so the report names this lookup's file.
  CurrentFileName() = slot.path;
  // The missing-file check comes before the "wsm" usability check, so even a text that would be
  // dropped is fatal when no file exists.
  if (!slot.found)
    SignatureFileFatal(Str255("GetSigVirusName: Signature file ") + "virscan." + extension +
                       " not found!");
  bool partial = extension == "wsm";
  Str255 text(search_text);
  // A "wsm" text that cannot match returns empty before Load, so the file is not read for it.
  if (partial && !WsmSearchTextUsable(text)) return Str255();
  const SigDatabase* db = Load(slot);
  if (db == nullptr) return Str255();
  SigLookupResult result = LookupSigName(*db, partial, text, size, score, heuristics);
  // The two fatal cases need no break, because each report ends the process with exit code 9.
  switch (result.status) {
    case SigLookupStatus::kWrongVersion:
      SignatureFileFatal("Incorrect Signature file found, please update!");
    case SigLookupStatus::kBadHex:
      SignatureFileFatal("Internal hex decode error found!");
    case SigLookupStatus::kOk:
      break;
  }
  return result.name;
}

// Self-test: each file must map this key exactly to the version text, whatever size, score and
// heuristics are passed. IRC is checked first, so when both files are bad the IRC reason is the
// one reported.
void CheckSignatureVersions() {
  constexpr std::string_view kTestKey = "TestSignatur//Internal DB Version 3.01 # ";
  if (GetSigVirusName("irc", kTestKey, 10000, 50, true) != kSigVersion)
    SignatureVersionFatal("IRC Signaturefile: corrupt/invalid version");
  if (GetSigVirusName("wsm", kTestKey, 10000, 50, true) != kSigVersion)
    SignatureVersionFatal("WSM Signaturefile: corrupt/invalid version");
}

void WriteSignatureFatalFrame(std::string_view message, std::string_view file) {
  EmptyLine();
  WriteLine(FrameTitle("Fatal Error"));
  WriteLine(message);
  WriteLine(Str255("VBS/Signature File = ") + ShownName(file));
  WriteLine(Str255("Version needed     = ") + kSigVersion + "Hit [ENTER] to abort!");
}

// Waits for Enter, then runs the release hook and exits with code 9.
void SignatureFileFatal(std::string_view message) {
  WriteSignatureFatalFrame(message, CurrentFileName());
  console::WaitForEnter();
  RunReleaseHook();
  ExitWith(9);
}

void SignatureVersionFatal(std::string_view reason) {
  WriteLine("\a");
  WriteLine(FrameTitle("Verify Check - Fatal Error"));
  WriteLine(Str255("Reason = ") + reason);
  WriteLine(Str255("Internal DB format needed = ") + kSigVersion);
  WriteLine("Hit ENTER to quit");
  console::WaitForEnter();
  RunReleaseHook();
  ExitWith(9);
}

// Forgets every slot, so the next lookup locates and reads the files again.
void ResetSignatureFilesForTest() {
  Slots().clear();
  CurrentFileName().clear();
}

}  // namespace varnox
