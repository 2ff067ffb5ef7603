// The signature files virscan.wsm, virscan.irc and virscan.trj: one text
// format, one reader. Names are stored hex-encoded and scrambled.
//
// Each file is located once, read at its first lookup and kept in memory
// (parsed by SigDatabase); a lookup gives what a read of the file from the
// top would give, and a scanned folder holding its own virscan.* files
// changes nothing.
#ifndef VARNOX_SCRIPT_SIGFILE_H_
#define VARNOX_SCRIPT_SIGFILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

// Finds the three files once (the program's own path + "." + extension
// first, then "virscan." + extension), before the program leaves its
// starting directory; later lookups never search again. A lookup of a file
// that was not located yet locates it then.
void LocateSignatureFiles();

// The located file for extension: true with its full path, or false with the
// bare name "virscan." + extension.
bool LocatedSignatureFile(std::string_view extension, std::string* path);

// extension is "wsm", "irc" or "trj"; "wsm" also turns partial matching on.
// size only decorates the LoveLetter and Zulu names.
Str255 GetSigVirusName(std::string_view extension, std::string_view search_text,
                       std::uint64_t size, std::uint16_t score, bool heuristics);

// The start-up self-test of virscan.irc and virscan.wsm; returns only when
// both carry the expected format version (else exit 9).
void CheckSignatureVersions();

[[noreturn]] void SignatureFileFatal(std::string_view message);
// The lines of that report, for the signature file named file.
void WriteSignatureFatalFrame(std::string_view message, std::string_view file);
[[noreturn]] void SignatureVersionFatal(std::string_view reason);

// Forgets every located and loaded file, so tests can start afresh.
void ResetSignatureFilesForTest();

}  // namespace varnox

#endif  // VARNOX_SCRIPT_SIGFILE_H_
