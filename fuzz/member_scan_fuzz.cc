// Arbitrary bytes as a file through the whole scan: its own engines, then, when its bytes make it a container, every member through them, with small limits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "container/read/container_reader.h"
#include "scanner/file_scanner.h"
#include "sigfiles/signature_set.h"

namespace {

// The build's signature files, as the program finds them.
const varnox::SignatureSet& Signatures() {
  static const varnox::SignatureSet* set = [] {
    auto* s = new varnox::SignatureSet();
    s->Load(varnox::SignatureSet::Search{"", {VARNOX_BUILD_DIR}});
    return s;
  }();
  return *set;
}

varnox::Options SmallLimits() {
  varnox::Options o;
  o.scan_all = true;
  o.unpack_limits.max_depth = 4;
  o.unpack_limits.max_member_bytes = 1 << 20;
  o.unpack_limits.max_total_bytes = 4 << 20;
  o.unpack_limits.max_members = 200;
  o.unpack_limits.ratio_check_bytes = 64 << 10;
  o.unpack_limits.in_memory_bytes = 256 << 10;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const varnox::Options options = SmallLimits();
  // The readers' code is linked in: the coverage of a module loaded later
  // would not guide the inputs.
  static varnox::FileScanner scanner(options, Signatures(), varnox::container::BuiltInReaders());
  // The scanner reads files: each input becomes one, rewritten in place.
  static const std::string path = [] {
    char name[] = "/tmp/member-scan-fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(name);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  varnox::ScanVerdict v = scanner.Scan(path, static_cast<std::int64_t>(size));
  // A member that could not be examined is never a finding.
  for (const varnox::MemberVerdict& m : v.members)
    if (!m.not_examined.empty() && m.IsFinding()) std::abort();
  if (v.members_checked > 4 * 200) std::abort();
  return 0;
}
