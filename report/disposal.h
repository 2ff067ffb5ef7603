// The steps that erasing and moving a finding are made of, each acting on
// descriptors: a directory opened without links, a copy that keeps holes.
#ifndef VARNOX_REPORT_DISPOSAL_H_
#define VARNOX_REPORT_DISPOSAL_H_

#include <string>

namespace varnox {

// Opens the directory dir (absolute, or relative to the working directory)
// without following a link in any of its components, the last one
// included. Returns the descriptor, or -1 with errno and *through_link
// telling whether a link stood in the way. use_openat2 false takes the walk one
// component at a time that stands in for openat2 on kernels without it.
int OpenDirectoryWithoutLinks(const std::string& dir, bool* through_link, bool use_openat2 = true);

// Copies the regular file behind from into to (empty, open for writing),
// by offset, leaving a hole wherever from has one: a sparse file stays
// sparse. False on any failed read or write (errno tells which); to may
// then hold part of the file.
bool CopyKeepingHoles(int from, int to);

}  // namespace varnox

#endif  // VARNOX_REPORT_DISPOSAL_H_
