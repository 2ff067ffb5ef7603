// The list file of "-list=": one path per line, read as a Pascal text file.
#ifndef VARNOX_DRIVER_LIST_FILE_H_
#define VARNOX_DRIVER_LIST_FILE_H_

#include <cstdio>
#include <string>

namespace varnox {

// A line ends at LF, and a CR right before the LF belongs to the line end; a
// CR anywhere else is part of the line. The first line is read before the
// end is tested, so an empty file holds one empty line, and a final line end
// starts no further line.
class ListFileReader {
 public:
  explicit ListFileReader(std::FILE* file) : file_(file) {}

  // The next line into *line; false when the file holds no more lines.
  bool Next(std::string* line);

 private:
  std::FILE* file_;
  bool first_ = true;
};

}  // namespace varnox

#endif  // VARNOX_DRIVER_LIST_FILE_H_
