// mIRC, pIRC and batch worm scanner.
//
// A header search decides whether a file is an IRC script or a batch file at
// all; then every later line runs through the line rules (irc_rules.h). At
// the end the rules' own name is the verdict, or the IRC key they built is
// looked up in virscan.irc.
#ifndef VARNOX_SCRIPT_IRC_SCANNER_H_
#define VARNOX_SCRIPT_IRC_SCANNER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"
#include "script/irc_reader.h"
#include "script/irc_rules.h"
#include "sigfiles/signature_set.h"

namespace varnox {

class ByteFile;

// The verdict for an open file (read from its first byte on, from the bytes
// the file holds in memory), naming through names; empty when nothing was
// found.
Str255 ScanIrcFile(ByteFile& file, SignatureLookup& names);

// The IRC key the rules build for this file: what ScanIrcFile hands to the
// signature lookup when its rules name nothing (empty when the file cannot be
// opened or has no script header).
Str255 IrcSearchText(const std::string& path);

// The engine in parts, for the fuzzer, the tests and the signature tool.

// The state at the end of the file; false when it cannot be opened.
bool ScanIrcPath(const std::string& path, IrcScanState& end);

// Header search and line scan over the whole input, which stands at its
// first byte: the state at its end. A file or memory input may be read
// twice (a skim first, see GramSkim). plain_searches searches each header
// line plainly for every marker instead of through the filters, and makes
// no skim, for the tests that compare the two.
IrcScanState ScanIrcInput(IrcInput& in, bool plain_searches = false);

// The markers and the header line that the header search looks for, by
// four of their bytes, as its skim takes them.
struct GramSet;
const GramSet& IrcHeaderGrams();

// The decision at the end of the file; names is asked only when the rules
// named nothing.
Str255 IrcVerdict(const IrcScanState& end, SignatureLookup& names);

}  // namespace varnox

#endif  // VARNOX_SCRIPT_IRC_SCANNER_H_
