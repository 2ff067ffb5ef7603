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
  // libarchive turns every zip member's date into a time_t with mktime,
  // and glibc's mktime, when TZ is unset, looks at /etc/localtime again on
  // each call (a stat under the time-zone lock that all scanner threads
  // share): on a tree of jar files that was 109,000 stats and most of the
  // threads' waiting. Naming the very file glibc would read anyway lets it
  // see that nothing changed and return at once; the local time shown is
  // the same, and glibc falls back to UTC alike when the file is missing.
  // Set before any thread starts.
  setenv("TZ", ":/etc/localtime", 0);
  return varnox::RunProgram(argc, argv);
}
