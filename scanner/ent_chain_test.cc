// The entry-code records in the pipeline: they name only what every built-in
// engine left unnamed, with and without -heur, from the bytes the file
// delivered at its entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "scanner/file_scanner.h"
#include "sigfiles/ent_signatures.h"
#include "sigfiles/sig_test_support.h"
#include "testing/scan_test_support.h"

namespace varnox {
namespace {

using testing::BuiltSignatures;
using testing::TempDir;

// A COM program whose JMP near leads to `code` at 0x40, then `tail` bytes.
std::string ComAt40(const std::string& code, std::size_t tail = 64) {
  std::string b(0x40, '\x90');
  b[0] = '\xE9';
  b[1] = 0x3D;
  b[2] = 0x00;
  b += code;
  for (std::size_t i = 0; i < tail; ++i) b += static_cast<char>(0x41 + i % 23);
  return b;
}

// An MZ program whose CS:IP leads to `code` at file offset 0x210.
std::string MzAt210(const std::string& code) {
  std::string b(0x210, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[8] = 0x20;
  b[20] = 0x10;
  b += code;
  b += std::string(64, '\x33');
  return b;
}

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// The record of the first 32 bytes of code (zero past its end), every one fixed.
std::string RecordOf(const std::string& name, std::string code) {
  code.resize(kEntPatternSize, '\0');
  EntPattern p;
  for (std::size_t i = 0; i < kEntPatternSize; ++i) {
    p.bytes[i] = static_cast<std::uint8_t>(code[i]);
    p.mask[i] = 0xFF;
  }
  return EntHex(p) + "\n" + testing_support::EncodedName(name) + "\n";
}

class EntChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code the built-in call-and-skip rows name, and code nothing names.
    named_code_ = Bytes({0xE8, 0x00, 0x00, 0x58, 0x8B, 0xE8, 0x00, 0x0D, 0x04, 0x07, 0x0C, 0x12,
                         0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55,
                         0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD});
    plain_code_ = Bytes({0xB4, 0x09, 0xBA, 0x20, 0x01, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21, 0x48,
                         0x65, 0x6C, 0x6C, 0x6F, 0x2C, 0x20, 0x77, 0x6F, 0x72, 0x6C, 0x64, 0x21,
                         0x24, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});
    // 20 code bytes and 12 zeros: the record's last 12 fixed bytes are zero.
    short_code_ = plain_code_.substr(0, 20);
    std::string ent = std::string(kEntHeader) + "\n" + std::string(kSigVersion) + "\n" +
                      RecordOf("Ent.Shadowed", named_code_) + RecordOf("Ent.Crafted", plain_code_) +
                      RecordOf("Ent.Short", short_code_);
    dir_.Write("virscan.ent", ent);
    ::chmod((dir_ / "virscan.ent").c_str(), 0644);
    // The entry-code file from here, the other three from the build.
    SignatureSet::LoadResult r = with_ent_.Load(SignatureSet::Search{"", {dir_.path(), VARNOX_BUILD_DIR}});
    ASSERT_EQ(r.entry, EntLoadStatus::kOk);
    ASSERT_EQ(with_ent_.RecordCount("ent"), 3u);
  }
  std::string Scan(const SignatureSet& set, const std::string& path, bool heuristics = false) {
    Options options;
    options.heuristics = heuristics;
    options.unpack = false;
    FileScanner scanner(options, set);
    return scanner.Scan(path, static_cast<std::int64_t>(testing::ReadFile(path).size())).text.str();
  }

  TempDir dir_;
  SignatureSet with_ent_;
  std::string named_code_, plain_code_, short_code_;
};

TEST_F(EntChainTest, ChainNameStaysWhenARecordMatchesToo) {
  std::string path = dir_.Write("named.com", ComAt40(named_code_));
  std::string chain = Scan(BuiltSignatures(), path);
  ASSERT_FALSE(chain.empty()) << "the crafted code must be named by the built-in rows";
  EXPECT_NE(chain, "Ent.Shadowed");
  EXPECT_EQ(Scan(with_ent_, path), chain);
  EXPECT_EQ(Scan(with_ent_, path, true), Scan(BuiltSignatures(), path, true));
}

TEST_F(EntChainTest, UnnamedProgramGetsTheRecordsName) {
  for (const std::string& bytes : {ComAt40(plain_code_), MzAt210(plain_code_)}) {
    std::string path = dir_.Write(bytes[0] == 'M' ? "plain.exe" : "plain.com", bytes);
    ASSERT_EQ(Scan(BuiltSignatures(), path), "") << path;
    EXPECT_EQ(Scan(with_ent_, path), "Ent.Crafted") << path;
    // -heur only adds: the records follow its pass too.
    std::string heuristic = Scan(BuiltSignatures(), path, true);
    EXPECT_EQ(Scan(with_ent_, path, true), heuristic.empty() ? "Ent.Crafted" : heuristic) << path;
  }
}

TEST_F(EntChainTest, BytesPastTheFilesEndNeverMatch) {
  // The file ends 20 bytes into its entry: the sample holds zeros where the
  // record wants zeros, but the file did not deliver them.
  std::string cut = ComAt40(short_code_, 0);
  std::string path = dir_.Write("cut.com", cut);
  ASSERT_EQ(Scan(BuiltSignatures(), path), "");
  EXPECT_EQ(Scan(with_ent_, path), "");
  // With the 12 zero bytes in the file, the record names it.
  std::string whole = dir_.Write("whole.com", cut + std::string(12, '\0'));
  ASSERT_EQ(Scan(BuiltSignatures(), whole), "");
  EXPECT_EQ(Scan(with_ent_, whole), "Ent.Short");
}

}  // namespace
}  // namespace varnox
