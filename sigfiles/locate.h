// Finding the program's data files: the current directory, the program's own
// directory, PATH, then the current directory again, PWD, and last the data
// folder share/varnox beside the program's bin directory.
#ifndef VARNOX_SIGFILES_LOCATE_H_
#define VARNOX_SIGFILES_LOCATE_H_

#include <string>
#include <string_view>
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

// The absolute form of a path: the current directory joined with it, "." and
// ".." resolved. Links are not resolved.
std::string AbsolutePath(std::string_view path);
std::string CurrentDirectory();

}  // namespace varnox

#endif  // VARNOX_SIGFILES_LOCATE_H_
