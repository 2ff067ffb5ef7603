// The scanner's reader: asked for at the first container only, kept, and its absence reported.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "testing/archives.h"
#include "scanner/file_scanner.h"
#include "sigfiles/signature_set.h"
#include "testing/test_support.h"

namespace varnox {
namespace {

using container::testing::Eicar;
using container::testing::MakeArchive;
using testing::TempDir;

// Counts the readers asked for, and has none to give.
class NoReaders : public container::ReaderFactory {
 public:
  std::unique_ptr<container::Reader> Make(const container::Limits&) const override {
    made.fetch_add(1);
    return nullptr;
  }
  mutable std::atomic<int> made{0};
};

const SignatureSet& BuiltSignatures() {
  static const SignatureSet* set = [] {
    auto* s = new SignatureSet();
    s->Load(SignatureSet::Search{"", {VARNOX_BUILD_DIR}});
    return s;
  }();
  return *set;
}

// A scanner asks for its reader at its first container and never before;
// without one each container is not examined, so never clean.
TEST(ContainerModule, WithoutAReaderEachContainerIsNotExamined) {
  TempDir dir;
  std::string plain = dir.Write("plain.bin", container::testing::Plain(4096, 1));
  std::string zip = MakeArchive("zip", {{"eicar.com", Eicar()}});
  std::string first = dir.Write("first.zip", zip);
  std::string second = dir.Write("second.zip", zip);
  Options options;
  NoReaders readers;
  FileScanner scanner(options, BuiltSignatures(), readers);
  ScanVerdict v = scanner.Scan(plain, 4096);
  EXPECT_EQ(readers.made.load(), 0);
  EXPECT_TRUE(v.members.empty());
  for (const std::string& path : {first, second}) {
    v = scanner.Scan(path, static_cast<std::int64_t>(zip.size()));
    ASSERT_EQ(v.members.size(), 1u) << path;
    EXPECT_EQ(v.members[0].member, "");
    EXPECT_EQ(v.members[0].not_examined, "container support is not installed");
    EXPECT_FALSE(v.HoldsFinding());
    EXPECT_EQ(v.members_checked, 0u);
  }
  EXPECT_EQ(readers.made.load(), 1) << "a scanner keeps the answer it got";
}

}  // namespace
}  // namespace varnox
