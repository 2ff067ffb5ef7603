// Reading the list file line by line.
#include "driver/list_file.h"

namespace varnox {

bool ListFileReader::Next(std::string* line) {
  if (!first_) {
    int c = std::getc(file_);
    if (c == EOF) return false;
    std::ungetc(c, file_);
  }
  first_ = false;
  line->clear();
  int c;
  while ((c = std::getc(file_)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  if (c == '\n' && !line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace varnox
