// Reading the options once from the parameter text.
#include "cli/parse_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include "sigfiles/locate.h"
#include "text/text.h"

namespace varnox {
namespace {

constexpr int kMaxDefaultThreads = 8;
constexpr int kMaxThreads = 64;

// A positive decimal count, or 0.
int ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Every switch name the program takes. A word on the command line that
// begins with a dash matches one when it begins with "-" and the name, as
// HasSwitch matches them.
constexpr std::string_view kSwitchNames[] = {
    "?",     "help",   "LogAll", "LogDel", "Log",     "Heur",    "File",  "List",
    "Null",  "Del",    "Remove", "All",    "debug",   "cde",     "Threads", "stdout",
    "Json",  "Exclude", "MaxSize", "Move", "Version", "Quiet",   "HACKER",  "CRACK",
    "NoUnpack", "UnpackDepth", "UnpackSize", "UnpackTotal", "UnpackCount", "UnpackRatio",
    "UnpackCheck"};

// The long forms every command-line tool takes.
constexpr std::string_view kLongHelp = "--help", kLongVersion = "--version";

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(UpCaseChar(static_cast<unsigned char>(c)));
  return r;
}

bool IsKnownSwitchWord(std::string_view word) {
  if (word == kLongHelp || word == kLongVersion) return true;
  std::string u = Upper(word);
  for (std::string_view name : kSwitchNames) {
    if (u.starts_with("-" + Upper(name))) return true;
  }
  return false;
}

// Every value of a switch that may be given more than once, in order;
// *missing is set when one of them is given without a value ("-exclude",
// "-exclude=").
std::vector<std::string> SwitchValues(const CommandLine& args, std::string_view name,
                                      bool* missing) {
  std::vector<std::string> values;
  if (!args.HasSwitch(name)) return values;
  const std::string n = Upper(name);
  for (const std::string& word : args.Words()) {
    if (word.size() < 2 || word[0] != '-') continue;
    std::string rest = Upper(word.substr(1));
    if (rest == n) *missing = true;
    if (!rest.starts_with(n + "=") && !rest.starts_with(n + ":")) continue;
    std::string value = word.substr(1 + n.size() + 1);
    if (value.empty()) *missing = true;
    else values.push_back(value);
  }
  return values;
}

bool HasWord(const CommandLine& args, std::string_view word) {
  for (const std::string& w : args.Words())
    if (w == word) return true;
  return false;
}

// Whether a switch is given with "=" or ":" and nothing after it.
bool HasEmptyValue(const CommandLine& args, std::string_view name) {
  const std::string n = Upper(name);
  for (const std::string& word : args.Words()) {
    if (word.size() < 2 || word[0] != '-') continue;
    std::string rest = Upper(word.substr(1));
    if (rest == n + "=" || rest == n + ":") return true;
  }
  return false;
}

bool IsExisting(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// A size in bytes with an optional K, M or G (powers of 1024); -1 when the
// text is no size.
std::int64_t ParseSize(const std::string& text) {
  if (text.empty()) return -1;
  std::int64_t n = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (INT64_C(1) << 40)) return -1;  // beyond any file's size
    n = n * 10 + (text[i] - '0');
  }
  if (i == 0) return -1;
  if (i == text.size()) return n;
  if (i + 1 != text.size()) return -1;
  switch (text[i]) {
    case 'k': case 'K': return n << 10;
    case 'm': case 'M': return n << 20;
    case 'g': case 'G': return n << 30;
    default: return -1;
  }
}

// Whether containers are opened, and the limits of what is opened; a value
// that cannot be taken fails the run.
template <typename Fail>
void ParseUnpack(const CommandLine& k, Options* o, Fail fail) {
  o->unpack = !k.HasSwitch("NoUnpack");
  container::Limits& limits = o->unpack_limits;
  struct Size {
    const char* name;
    std::uint64_t* value;
    bool count;  // a plain count, not a size
  } sizes[] = {
      {"UnpackDepth", nullptr, true},           {"UnpackSize", &limits.max_member_bytes, false},
      {"UnpackTotal", &limits.max_total_bytes, false}, {"UnpackCount", &limits.max_members, true},
      {"UnpackRatio", &limits.max_ratio, true}, {"UnpackCheck", &limits.ratio_check_bytes, false},
  };
  for (const Size& size : sizes) {
    if (!k.HasSwitch(size.name)) continue;
    std::string text = k.SwitchValue(size.name);
    std::int64_t n = size.count ? ParseCount(text) : ParseSize(text);
    std::string lower = Upper(size.name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n < 1) {
      fail("-" + lower + (size.count ? " needs a count of 1 or more (-" + lower + "=N)"
                                     : " needs a size such as 500K, 20M or 2G"));
      continue;
    }
    if (size.value != nullptr) *size.value = static_cast<std::uint64_t>(n);
    else limits.max_depth = static_cast<unsigned>(n);
  }
}

}  // namespace

int DefaultThreads() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return 1;
  return n > kMaxDefaultThreads ? kMaxDefaultThreads : static_cast<int>(n);
}

Options ParseOptions(const CommandLine& args) {
  Options o;
  o.param_text = args.JoinedWords();
  for (std::size_t i = 0; i < args.plain_word_count(); ++i) {
    std::string w = args.PlainWord(i);
    if (w.empty()) continue;
    // A word that names something that exists is a target, as tab
    // completion gives it ("tree"); other words must begin with "/" or ".".
    if (w[0] == '.' || (w[0] != '/' && IsExisting(w))) w = AbsolutePath(w);
    if (w[0] == '/') {
      o.targets.push_back(w);
    } else {
      o.warnings.push_back("Warning: no switch takes the word \"" + w + "\"; it was ignored.");
    }
  }
  o.first_path = o.targets.empty() ? std::string() : o.targets.front();
  for (const std::string& w : args.Words()) {
    if (!w.empty() && w[0] == '-' && !IsKnownSwitchWord(w))
      o.warnings.push_back("Warning: unknown switch \"" + w + "\"; it was ignored.");
  }
  const bool long_help = HasWord(args, kLongHelp);
  o.log_all = args.HasSwitch("LogAll");
  o.log_switch = args.HasSwitch("Log");
  o.log = o.log_switch || o.log_all;
  o.log_del = args.HasSwitch("LogDel");
  o.log_name = args.SwitchValue("LOG");
  if (o.log_name.empty()) o.log_name = "./varnox.log";
  o.heuristics = args.HasSwitch("Heur");
  o.mask = args.HasSwitch("File");
  if (o.mask) o.mask_text = args.SwitchValue("File");
  o.list = args.HasSwitch("List");
  if (o.list) o.list_name = args.SwitchValue("List");
  bool wants_usage = args.word_count() == 0 || args.HasSwitch("?") || args.HasSwitch("help") ||
                     long_help || o.first_path.empty();
  o.show_usage = wants_usage && !o.mask && !o.list;
  o.erase = args.HasSwitch("Del") || args.HasSwitch("Remove");
  o.scan_all = args.HasSwitch("All");
  o.debug = args.HasSwitch("debug");
  o.chdir_errors = args.HasSwitch("cde");
  o.list_nul = args.HasSwitch("Null");
  o.json = args.HasSwitch("Json");
  if (o.json) o.json_name = args.SwitchValue("Json");
  // A value that cannot be taken ends the run before anything is scanned:
  // a scan that quietly ignored "-maxsize=abc" would not be the one asked for.
  auto fail = [&o](const std::string& message) {
    if (o.error.empty()) o.error = "varnox: " + message;
  };
  if (o.json && HasEmptyValue(args, "Json")) {
    fail("-json= needs a file name (or -json for standard output)");
    o.json = false;  // where the JSON should go is unknown: nothing is written
  }
  bool exclude_missing = false;
  o.excludes = SwitchValues(args, "Exclude", &exclude_missing);
  if (exclude_missing) fail("-exclude needs a mask (-exclude=MASK)");
  if (args.HasSwitch("MaxSize")) {
    o.max_size = ParseSize(args.SwitchValue("MaxSize"));
    if (o.max_size < 0) fail("-maxsize needs a size such as 500K, 20M or 2G");
  }
  if (args.HasSwitch("Move")) {
    std::string dir = args.SwitchValue("Move");
    if (dir.empty()) {
      fail("-move needs a directory (-move=DIR)");
    } else {
      o.move_dir = AbsolutePath(dir);
      while (o.move_dir.size() > 1 && o.move_dir.back() == '/') o.move_dir.pop_back();
    }
  }
  o.version = args.HasSwitch("Version") || HasWord(args, kLongVersion);
  o.quiet = args.HasSwitch("Quiet");
  ParseUnpack(args, &o, fail);
  o.threads = DefaultThreads();
  if (args.HasSwitch("Threads")) {
    int n = ParseCount(args.SwitchValue("Threads"));
    if (n >= 1) {
      o.threads = n > kMaxThreads ? kMaxThreads : n;
    } else {
      fail("-threads needs a count of 1 or more (-threads=N)");
    }
  }
  return o;
}

}  // namespace varnox
