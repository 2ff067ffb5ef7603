// The varnox program: everything happens in RunProgram, and only here does the process end.
#include <csignal>
#include <cstdlib>

#include "cli/program.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Libraries built without the thread sanitizer guard their state with locks
// it cannot see: glibc's tzset, which libarchive reaches through mktime for
// every zip member from each scanner thread, and GLib's slice allocator and
// type system under GMime. Each thread reads its own containers; what these
// libraries share they lock themselves.
extern "C" const char* __tsan_default_suppressions() {
  return "race:tzset_internal\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgmime-3.0.so.0\n";
}
// GLib's slice allocator hands blocks from one thread to another out of
// the sanitizer's sight, so that a GMime object made in one thread seems to
// race with the one freed in another; through malloc it sees the hand-over.
// Set before main, while the process has one thread.
__attribute__((constructor)) static void SliceThroughMalloc() { setenv("G_SLICE", "always-malloc", 0); }
#endif
#endif

int main(int argc, char** argv) {
  // A file-size limit must reach the log, the JSON file and a quarantine
  // copy as a failed write (EFBIG) that the run reports, not kill it midway.
  std::signal(SIGXFSZ, SIG_IGN);
  return varnox::RunProgram(argc, argv);
}
