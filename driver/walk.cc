#include "driver/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "driver/console.h"
#include "driver/kommando/kommando.h"
#include "driver/listing.h"
#include "driver/report.h"
#include "driver/scan_file.h"

namespace varnox {
namespace {

// Directory paths stay below the old 256-byte limit; the limit also ends
// the walk through a cycle of directory links.
constexpr std::size_t kMaxDirectoryPath = 255;

bool IsRoot(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

bool ReportChdirErrors() { return Kommando() != nullptr && Kommando()->HasSwitch("cde"); }

// Pascal text-file reading: a line ends at LF, and a CR right before the LF
// belongs to the line end; a CR anywhere else is part of the line.
void ReadLine(std::FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  if (c == '\n' && !line->empty() && line->back() == '\r') line->pop_back();
}

bool AtEnd(std::FILE* f) {
  int c = std::getc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return false;
}

}  // namespace

void ScanTree(const std::string& path) {
  if (path.size() > kMaxDirectoryPath) {
    console::ClearToEol();
    WriteLine("Error - Path to long: " + path);
    return;
  }
  const bool root = IsRoot(path);
  DirListing listing;
  bool found = listing.FindFirst(path + "/*", kAttrAnyButVolume);
  while (found) {
    const SearchRec& e = listing.entry();
    if (!e.IsDirectory()) {
      ScanFile(path + "/" + e.name, e.size);
    } else if (!(root && e.name == "proc") && e.name != "." && e.name != "..") {
      // Entering the directory is the test whether it can be walked.
      std::string child = path + "/" + e.name;
      if (::chdir(child.c_str()) == 0) {
        ScanTree(child);
      } else if (ReportChdirErrors()) {
        WriteLine("Error - Can not chdir to " + child + "!");
      }
    }
    found = listing.FindNext();
    // The key press stays pending, so every level above stops here too.
    if (console::KeyPressed()) return;
  }
  listing.FindClose();
  if (::chdir("..") != 0) {
    // The walk hands on absolute paths only; nothing relies on this.
  }
}

void ScanMask(const std::string& mask) {
  // Entries are named as the mask names them: with its directory part.
  std::size_t slash = mask.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
  DirListing listing;
  for (bool found = listing.FindFirst(mask, kAttrAnyButVolume); found;
       found = listing.FindNext()) {
    ScanFile(dir + listing.entry().name, listing.entry().size);
  }
}

void ScanListFile(const std::string& list_name) {
  std::FILE* list = std::fopen(list_name.c_str(), "rb");
  struct stat st;
  if (list != nullptr && (::fstat(::fileno(list), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(list);
    list = nullptr;
  }
  if (list == nullptr) FatalFileError(list_name);
  // The line is read before the end is tested: an empty list is one empty line.
  std::string line;
  DirListing listing;
  do {
    ReadLine(list, &line);
    if (listing.FindFirst(line, kAttrAnyFile)) {
      ScanFile(line, listing.entry().size);
    } else {
      PlainLine("/List - Error: File problem with: " + line);
    }
    listing.FindClose();
  } while (!AtEnd(list));
  std::fclose(list);
}

}  // namespace varnox
