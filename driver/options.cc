// Reading the options once from the parameter text.
#include "driver/options.h"

#include <unistd.h>

#include "driver/kommando/kommando.h"

namespace varnox {
namespace {

// This is the cap on the default from the processor count. An explicit "-threads=" value may go up
// to kMaxThreads instead.
constexpr int kMaxDefaultThreads = 8;
constexpr int kMaxThreads = 64;

// A positive decimal count, or 0.
int ParseCount(const std::string& text) {
  // At most three digits are accepted, so the range is 0 to 999. A sign, a space or any other
  // character gives 0, and so does "0" itself, which the caller treats as no value.
  if (text.empty() || text.size() > 3) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int DefaultThreads() {
  // sysconf returns -1 when the count is unknown, and that case falls back to one thread.
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) return 1;
  return n > kMaxDefaultThreads ? kMaxDefaultThreads : static_cast<int>(n);
}

Options ParseOptions(const TKommandoZeile& k) {
  Options o;
  o.param_text = k.ParamS();
  o.first_path = k.FirstPath();
  o.log_all = k.HasSwitch("LogAll");
  o.log_switch = k.HasSwitch("Log");
  o.log = o.log_switch || o.log_all;
  o.log_del = k.HasSwitch("LogDel");
  // SwitchValue upper-cases the name, so "LOG" finds "-log=name" just as "Log" would.
  o.log_name = k.SwitchValue("LOG");
  if (o.log_name.empty()) o.log_name = "./varnox.log";
  o.heuristics = k.HasSwitch("Heur");
  o.mask = k.HasSwitch("File");
  if (o.mask) o.mask_text = k.SwitchValue("File");
  o.list = k.HasSwitch("List");
  if (o.list) o.list_name = k.SwitchValue("List");
  // This is the same test RunProgram applies before it shows the usage text. Asking for help with
  // no mask and no list shows the usage, but "-file=" or "-list=" overrides it.
  bool wants_usage = k.Params() == 0 || k.HasSwitch("?") || k.HasSwitch("help") || o.first_path.empty();
  o.show_usage = wants_usage && !o.mask && !o.list;
  o.erase = k.HasSwitch("Del") || k.HasSwitch("Remove");
  o.scan_all = k.HasSwitch("All");
  o.debug = k.HasSwitch("debug");
  o.chdir_errors = k.HasSwitch("cde");
  o.threads = DefaultThreads();
  if (k.HasSwitch("Threads")) {
    int n = ParseCount(k.SwitchValue("Threads"));
    // For example, "-threads=200" gives 64, and "-threads=abc" keeps the default.
    if (n >= 1) o.threads = n > kMaxThreads ? kMaxThreads : n;
  }
  return o;
}

}  // namespace varnox
