// Finding the program's data files along the search path.
#include "sigfiles/locate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>


namespace varnox {
namespace {

// Adds one slash unless dir already ends in one; an empty dir gives "/name", so an empty search
// entry stands for the root.
std::string Join(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

// "a//b" and "a/b" name the same file.
std::string SingleSlashes(const std::string& path) {
  // Keeps a slash only when the last kept byte is not one: "//x///y" becomes "/x/y".
  std::string r;
  r.reserve(path.size());
  for (char c : path)
    if (c != '/' || r.empty() || r.back() != '/') r += c;
  return r;
}

std::string AbsoluteFrom(const std::string& cwd, std::string_view path);

// "/usr/bin/varnox" gives "/usr/bin", "/varnox" gives "/", and a name with no slash gives the
// current directory; "bin/varnox" stays relative as "bin".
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
  // Doubles the buffer from 4096 bytes while getcwd reports ERANGE, the last try being at 2 MiB;
  // any other error, or a longer path, gives an empty string.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string AbsolutePath(std::string_view path) {
  return !path.empty() && path[0] == '/' ? AbsoluteFrom(std::string(), path)
                                         : AbsoluteFrom(CurrentDirectory(), path);
}

namespace {

// The absolute form of path, a relative one taken from cwd.
std::string AbsoluteFrom(const std::string& cwd, std::string_view path) {
  // Lexical only: empty parts and "." are dropped, and ".." drops the part before it but stops at
  // the root, so "/a/./b/../c" gives "/a/c" and "/.." gives "/". The parts are views into full,
  // which outlives them.
  std::string full = !path.empty() && path[0] == '/' ? std::string(path) : Join(cwd, path);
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

}  // namespace

std::vector<std::string> SearchDirectories(const std::string& program_path) {
  const std::string program_dir = ProgramDir(program_path);
  // The working directory cannot change between its two places in the list.
  const std::string cwd = CurrentDirectory();
  std::vector<std::string> dirs = {cwd, program_dir};
  if (const char* env = std::getenv("PATH")) {
    std::string_view list(env);
    while (true) {
      std::size_t colon = list.find(':');
      std::string_view dir = list.substr(0, colon);
      // Empty PATH entries, as in "a::b" or after a trailing colon, are skipped.
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      list = list.substr(colon + 1);
    }
  }
  dirs.push_back(cwd);
  if (const char* pwd = std::getenv("PWD")) dirs.emplace_back(pwd);
  // Last, the data folder of an installed program: PREFIX/share/varnox
  // beside PREFIX/bin, wherever the prefix lies.
  std::size_t slash = program_dir.rfind('/');
  // "/opt/x/bin" adds "/opt/x/share/varnox"; a program directory of "/", or one without a slash,
  // adds nothing.
  if (slash != std::string::npos && program_dir.substr(slash) == "/bin")
    dirs.push_back(program_dir.substr(0, slash) + "/share/varnox");
  return dirs;
}

Locator::Locator(std::vector<std::string> directories) : directories_(std::move(directories)) {}

const Locator::Seen& Locator::Look(const std::string& candidate) {
  // Only the first sight of a candidate calls stat, so later changes on disk are not seen. stat
  // follows links, so a dangling link counts as missing, and a failed stat leaves all three flags
  // false.
  auto [it, added] = seen_.try_emplace(SingleSlashes(candidate));
  if (added) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) {
      it->second.exists = true;
      it->second.non_directory = !S_ISDIR(st.st_mode);
      it->second.regular = S_ISREG(st.st_mode);
    }
  }
  return it->second;
}

std::string Locator::Absolute(const std::string& candidate) {
  if (!candidate.empty() && candidate[0] == '/') return AbsoluteFrom(std::string(), candidate);
  // Read on the first relative candidate and reused for the locator's whole life.
  if (!cwd_read_) {
    cwd_ = CurrentDirectory();
    cwd_read_ = true;
  }
  return AbsoluteFrom(cwd_, candidate);
}

bool Locator::Find(std::string_view name, std::string* path, bool* regular) {
  *path = std::string(name);
  if (regular != nullptr) *regular = false;
  if (name.find_first_of("?*") != std::string_view::npos) return false;
  // An absolute name is tried as given first; if it is missing or a directory, the search goes on
  // below every directory, where Join gives "dir//name", the same key to SingleSlashes as
  // "dir/name".
  if (!name.empty() && name[0] == '/') {
    const Seen& seen = Look(*path);
    if (seen.non_directory) {
      if (regular != nullptr) *regular = seen.regular;
      return true;
    }
  }
  // A name of several parts (the program's own path is one) can only be
  // found below a directory that holds its first part: looking at that once
  // settles the candidates of every such name at once where it is missing.
  std::string_view rest = name.substr(std::min(name.find_first_not_of('/'), name.size()));
  std::size_t slash = rest.find('/');
  std::string_view first = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  for (const std::string& dir : directories_) {
    if (!first.empty() && !Look(Join(dir, first)).exists) continue;
    std::string candidate = Join(dir, name);
    const Seen& seen = Look(candidate);
    if (!seen.non_directory) continue;
    *path = Absolute(candidate);
    if (regular != nullptr) *regular = seen.regular;
    return true;
  }
  *path = std::string(name);
  return false;
}

bool LocateFileIn(std::string_view name, const std::vector<std::string>& directories,
                  std::string* path) {
  // A new Locator per call, so nothing seen here carries over to the next call.
  return Locator(directories).Find(name, path);
}

bool LocateFile(std::string_view name, const std::string& program_path, std::string* path) {
  return LocateFileIn(name, SearchDirectories(program_path), path);
}

}  // namespace varnox
