// Lines of a signature file held in memory, read the way the program's text
// files are read: a line ends at LF, a CR right before the LF belongs to the
// line end, and only the first 255 bytes of a line are kept.
#ifndef VARNOX_SIGFILES_SIG_LINES_H_
#define VARNOX_SIGFILES_SIG_LINES_H_

#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace varnox {

class SigLineReader {
 public:
  explicit SigLineReader(std::string_view bytes) : rest_(bytes) {}

  // True once every byte has been consumed; a final LF does not start one
  // more line.
  bool AtEnd() const { return rest_.empty(); }

  // The next line, cut at 255 bytes; empty at the end.
  Str255 ReadLine() { return Str255(ReadView()); }
  // The same as a view into the bytes.
  std::string_view ReadView() {
    std::size_t lf = rest_.find('\n');
    std::string_view line = rest_.substr(0, lf);
    rest_ = lf == std::string_view::npos ? std::string_view() : rest_.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.substr(0, Str255::kMax);
  }

 private:
  std::string_view rest_;
};

// Reads the header line and the version line that every signature file
// begins with; *first gets the header line. False when the bytes are empty
// or the second line does not begin with version. The reader is left at the
// first record.
inline bool ReadSigHeader(SigLineReader& reader, std::string_view bytes, std::string_view version,
                          Str255* first) {
  *first = reader.ReadLine();
  return !bytes.empty() && reader.ReadView().starts_with(version);
}

// Appends a whole signature file to *bytes, normally with one read of the
// size it has; a read error ends the reading with what came so far. Its contents decide what a scan
// reports, so it is read only when root or the running user owns it and
// neither group nor others may write it, checked on the descriptor that is
// read; otherwise *untrusted says why (and nothing is read). False when the
// file cannot be opened (only a regular file is: a pipe must not hold the
// start-up waiting for a writer) or is refused. *close_failed tells whether
// closing reported an error. known_regular: the caller has just found path
// to be a regular file, so it is not looked at again before the open (the
// open descriptor is checked all the same).
bool ReadTrustedFile(const std::string& path, std::string* bytes, bool* close_failed,
                     std::string* untrusted, bool known_regular = false);

}  // namespace varnox

#endif  // VARNOX_SIGFILES_SIG_LINES_H_
