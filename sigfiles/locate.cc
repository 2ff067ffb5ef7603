// Finding the program's data files along the search path.
#include "sigfiles/locate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>


namespace varnox {
namespace {

bool IsNonDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

bool FindIn(std::string_view dir, std::string_view name, std::string* path) {
  std::string candidate = Join(dir, name);
  if (!IsNonDirectory(candidate)) return false;
  *path = AbsolutePath(candidate);
  return true;
}

std::string ProgramDir(const std::string& program) {
  std::size_t slash = program.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    return slash == 0 ? std::string("/") : CurrentDirectory();
  }
  return program.substr(0, slash);
}

}  // namespace

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string AbsolutePath(std::string_view path) {
  std::string full = !path.empty() && path[0] == '/' ? std::string(path)
                                                     : Join(CurrentDirectory(), path);
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string r;
  for (std::string_view part : parts) {
    r += '/';
    r += part;
  }
  return r.empty() ? std::string("/") : r;
}

std::vector<std::string> SearchDirectories(const std::string& program_path) {
  const std::string program_dir = ProgramDir(program_path);
  std::vector<std::string> dirs = {CurrentDirectory(), program_dir};
  if (const char* env = std::getenv("PATH")) {
    std::string_view list(env);
    while (true) {
      std::size_t colon = list.find(':');
      std::string_view dir = list.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      list = list.substr(colon + 1);
    }
  }
  dirs.push_back(CurrentDirectory());
  if (const char* pwd = std::getenv("PWD")) dirs.emplace_back(pwd);
  // Last, the data folder of an installed program: PREFIX/share/varnox
  // beside PREFIX/bin, wherever the prefix lies.
  std::size_t slash = program_dir.rfind('/');
  if (slash != std::string::npos && program_dir.substr(slash) == "/bin")
    dirs.push_back(program_dir.substr(0, slash) + "/share/varnox");
  return dirs;
}

bool LocateFileIn(std::string_view name, const std::vector<std::string>& directories,
                  std::string* path) {
  *path = std::string(name);
  if (name.find_first_of("?*") != std::string_view::npos) return false;
  if (!name.empty() && name[0] == '/' && IsNonDirectory(std::string(name))) return true;
  for (const std::string& dir : directories)
    if (FindIn(dir, name, path)) return true;
  *path = std::string(name);
  return false;
}

bool LocateFile(std::string_view name, const std::string& program_path, std::string* path) {
  return LocateFileIn(name, SearchDirectories(program_path), path);
}

}  // namespace varnox
