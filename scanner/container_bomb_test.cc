// Decompression bombs through the scanner: a member of gigabytes of zeros
// ends at a limit with its reason, in bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/archives.h"
#include "scanner/file_scanner.h"
#include "sigfiles/signature_set.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

using container::testing::Compress;

constexpr std::size_t kChunk = 64u << 20;  // zeros in one gzip member

// A gzip stream of `chunks` members, each 64 MiB of zeros once expanded:
// gzip readers read concatenated members as one stream, so a few MiB of
// file expand to chunks * 64 MiB. head, when given, comes first in the
// expanded stream.
std::string GzipBomb(int chunks, const std::string& head = {}) {
  std::string zeros(kChunk, '\0');
  std::string one = Compress("gzip", zeros);
  std::string out = head.empty() ? one : Compress("gzip", head + zeros);
  for (int i = 1; i < chunks; ++i) out += one;
  return out;
}

// A ustar header for one file of the given size (its data: the zeros after it).
std::string TarHeader(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::memcpy(&h[100], "0000644", 7);
  std::memcpy(&h[108], "0000000", 7);
  std::memcpy(&h[116], "0000000", 7);
  char octal[13];
  std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
  std::memcpy(&h[124], octal, 11);
  std::memcpy(&h[136], "00000000000", 11);
  h[156] = '0';
  std::memcpy(&h[257], "ustar\0" "00", 8);
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

struct Outcome {
  std::string reasons;  // every not-examined reason, one per line
  long max_rss_kib = 0;
  int status = -1;
};

// Scans path in a child process, so that its peak memory is its own.
Outcome ScanInChild(const std::string& path, std::int64_t size) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    SignatureSet signatures;
    signatures.Load(SignatureSet::Search{"", {VARNOX_BUILD_DIR}});
    Options options;
    FileScanner scanner(options, signatures);
    ScanVerdict v = scanner.Scan(path, size);
    std::string reasons;
    for (const MemberVerdict& m : v.members)
      if (!m.not_examined.empty()) reasons += m.member + ": " + m.not_examined + "\n";
    testing::WriteAll(pipe_fds[1], reasons);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Outcome out;
  out.reasons = testing::ReadToEnd(pipe_fds[0]);
  struct rusage usage {};
  ::wait4(pid, &out.status, 0, &usage);
  out.max_rss_kib = usage.ru_maxrss;
  return out;
}

// The child starts with this process's pages; what the scan adds on top
// of them must stay far below the bytes the bomb expands to.
long OwnRssKib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ContainerBomb, GigabytesOfZerosEndAtALimitInBoundedMemory) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "peak memory means little under AddressSanitizer";
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* member;
  } cases[] = {
      // 4 GiB of zeros as one compressed file.
      {"zeros.gz", GzipBomb(64), "data"},
      // A tar member that says it holds 4 GiB, inside gzip.
      {"zeros.tar.gz", GzipBomb(64, TarHeader("zeros.bin", 64ull * kChunk - 512)), "zeros.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Write(c.name, c.bytes);
    Outcome out = ScanInChild(path, static_cast<std::int64_t>(c.bytes.size()));
    ASSERT_TRUE(WIFEXITED(out.status));
    EXPECT_EQ(WEXITSTATUS(out.status), 0);
    // The ratio check stops zeros long before the member size limit.
    EXPECT_NE(out.reasons.find(std::string(c.member) + ": compression ratio above 1000"), std::string::npos)
        << out.reasons;
    EXPECT_LT(out.max_rss_kib - OwnRssKib(), 200 * 1024) << "peak " << out.max_rss_kib << " KiB";
  }
}

}  // namespace
}  // namespace varnox
