// The varnox program: everything happens in RunProgram, and only here does the process end.
#include <csignal>

#include "cli/program.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// glibc's tzset keeps its state under a lock of its own, which the thread
// sanitizer cannot see; libarchive converts the time of every zip member
// through mktime, which reaches it from each scanner thread at once.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif
#endif

int main(int argc, char** argv) {
  // A file-size limit must reach the log, the JSON file and a quarantine
  // copy as a failed write (EFBIG) that the run reports, not kill it midway.
  std::signal(SIGXFSZ, SIG_IGN);
  return varnox::RunProgram(argc, argv);
}
