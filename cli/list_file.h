// The list file of "-list=": one path per line (or per NUL byte), read as a Pascal text file.
#ifndef VARNOX_CLI_LIST_FILE_H_
#define VARNOX_CLI_LIST_FILE_H_

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

namespace varnox {

// A line ends at LF, and a CR right before the LF belongs to the line end; a
// CR anywhere else is part of the line. The first line is read before the
// end is tested, so an empty file holds one empty line, and a final line end
// starts no further line.
//
// Names ended by NUL bytes (nul_separated) hold every other byte, line ends
// included; the last one may lack its NUL, and an empty file holds none.
//
// A name is never held whole beyond kMaxName bytes: the rest of a longer one
// is read and dropped, so that a list without a single line end (or
// /dev/zero) keeps the memory flat however long it runs.
class ListFileReader {
 public:
  // No path the system takes is longer (PATH_MAX counts the final NUL).
  static constexpr std::size_t kMaxName = PATH_MAX;

  // stop, when given, ends the reading (no more names) once it is set: a
  // list that never ends (/dev/zero) must still let a stop signal end the run.
  explicit ListFileReader(std::FILE* file, bool nul_separated = false,
                          const std::atomic<bool>* stop = nullptr)
      : file_(file), nul_separated_(nul_separated), stop_(stop) {}

  // The next name into *line, its first kMaxName bytes if it is longer;
  // false when the file holds no more names.
  bool Next(std::string* line);
  // True when the name Next gave last was longer than kMaxName and cut.
  bool cut() const { return cut_; }

 private:
  std::FILE* file_;
  bool nul_separated_;
  const std::atomic<bool>* stop_;
  bool first_ = true;
  bool cut_ = false;
};

}  // namespace varnox

#endif  // VARNOX_CLI_LIST_FILE_H_
