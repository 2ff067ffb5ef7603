// Finding the program's data files: the current directory, the program's own
// directory, PATH, then the current directory again, PWD, and last the data
// folder share/varnox beside the program's bin directory.
#ifndef VARNOX_SIGFILES_LOCATE_H_
#define VARNOX_SIGFILES_LOCATE_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnox {

// True with the absolute path of the first match in *path, searching from
// the program at program_path; false with the name unchanged in *path.
// Names holding "?" or "*" are never found.
bool LocateFile(std::string_view name, const std::string& program_path, std::string* path);

// The directories that LocateFile searches, in its order, for the program at
// program_path, as the working directory and the environment are now.
std::vector<std::string> SearchDirectories(const std::string& program_path);

// LocateFile over the given directories in their order.
bool LocateFileIn(std::string_view name, const std::vector<std::string>& directories,
                  std::string* path);

// LocateFileIn over fixed directories, for several names in a row: each
// candidate path is looked at once however often it comes up (the working
// directory is searched twice, PWD is mostly the same, and the start-up asks
// for the same names more than once), and the working directory is read once.
// What it found stays as it was when first looked at.
class Locator {
 public:
  explicit Locator(std::vector<std::string> directories);

  // LocateFileIn(name, directories, path); *regular, when given, tells
  // whether what was found was a regular file when it was looked at.
  bool Find(std::string_view name, std::string* path, bool* regular = nullptr);

  const std::vector<std::string>& directories() const { return directories_; }

 private:
  struct Seen {
    bool exists = false;
    bool non_directory = false;
    bool regular = false;
  };
  const Seen& Look(const std::string& candidate);
  std::string Absolute(const std::string& candidate);

  std::vector<std::string> directories_;
  // By the candidate with runs of slashes made one, which names the same file.
  std::unordered_map<std::string, Seen> seen_;
  std::string cwd_;
  bool cwd_read_ = false;
};

// The absolute form of a path: the current directory joined with it, "." and
// ".." resolved. Links are not resolved.
std::string AbsolutePath(std::string_view path);
std::string CurrentDirectory();

}  // namespace varnox

#endif  // VARNOX_SIGFILES_LOCATE_H_
