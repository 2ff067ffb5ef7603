// The floor of a tree scan: walk the tree with nftw and, per file, open it,
// read 32 bytes, read 5001 bytes from offset 32 and close it.
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>

namespace {

long g_files = 0;

int Visit(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_F) return 0;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  static unsigned char buffer[32 + 5001];
  if (::read(fd, buffer, 32) == 32) {
    ssize_t ignored = ::pread(fd, buffer + 32, 5001, 32);
    (void)ignored;
  }
  ::close(fd);
  ++g_files;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_reader TREE\n");
    return 2;
  }
  if (::nftw(argv[1], Visit, 64, FTW_PHYS) != 0) return 1;
  std::printf("%ld files\n", g_files);
  return 0;
}
