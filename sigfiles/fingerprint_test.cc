// Header fingerprints and whole-file checksums.
#include "sigfiles/fingerprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varnox {
namespace {

// Pins the fingerprint for four fixed headers: all zero, only the two leading bytes set, the bytes
// 0 to 31 in order, and all 0xFF.
TEST(HeaderFingerprint, KnownValues) {
  std::uint8_t b[32] = {};
  EXPECT_EQ(HeaderFingerprint(b), 0u);
  b[0] = 'M';
  b[1] = 'Z';
  EXPECT_EQ(HeaderFingerprint(b), 0u);  // byte 0 keeps one bit, byte 1 two
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(HeaderFingerprint(b), 0xFFFFFFDFu);
  for (auto& x : b) x = 0xFF;
  EXPECT_EQ(HeaderFingerprint(b), 0xFFFFFF01u);
}

TEST(Crc32, TableForTheTrojanGenerator) {
  Crc32 crc(0xDEBB20E3u);
  // Entry 0 is zero because a zero byte never brings in the generator; entry 128 has only its top
  // bit set, which reaches the low end after seven shifts, so the eighth gives the generator
  // itself.
  EXPECT_EQ(crc.ChecksumTable()[0], 0x00000000u);
  EXPECT_EQ(crc.ChecksumTable()[1], 0x14FB4CD0u);
  EXPECT_EQ(crc.ChecksumTable()[2], 0x29F699A0u);
  EXPECT_EQ(crc.ChecksumTable()[3], 0x3D0DD570u);
  EXPECT_EQ(crc.ChecksumTable()[128], 0xDEBB20E3u);
}

class FileChecksumTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // checksum reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("varnox_crc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FileChecksumTest, BothGeneratorsOnAbcAndEmpty) {
  std::string abc = Write("abc", "abc");
  std::string empty = Write("empty", "");
  EXPECT_EQ(Crc32(0).FileChecksum(abc), 0x352441C2u);
  EXPECT_EQ(Crc32(0xEDB88320u).FileChecksum(abc), 0x352441C2u);
  EXPECT_EQ(Crc32(0xDEBB20E3u).FileChecksum(abc), 0x833FC369u);
  // An empty file leaves the all-ones start value, which the final XOR turns into 0 whatever the
  // generator.
  EXPECT_EQ(Crc32(0).FileChecksum(empty), 0u);
  EXPECT_EQ(Crc32(0xDEBB20E3u).FileChecksum(empty), 0u);
}

TEST_F(FileChecksumTest, SpansSeveralBlocks) {
  // 25000 bytes cross two block boundaries; the CRC must not depend on them.
  std::string data(25000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string path = Write("big", data);
  Crc32 crc(0);
  std::uint32_t expect = 0xFFFFFFFFu;
  // A byte-by-byte reference from the same table, with the same start and final XOR, so only the
  // block-wise reading is under test.
  for (unsigned char c : data) expect = (expect >> 8) ^ crc.ChecksumTable()[(expect ^ c) & 0xFF];
  EXPECT_EQ(crc.FileChecksum(path), expect ^ 0xFFFFFFFFu);
}

TEST_F(FileChecksumTest, UnopenableFileGivesAllOnes) {
  // All ones, unlike the 0 of an empty file, marks a file that could not be opened.
  EXPECT_EQ(Crc32(0xDEBB20E3u).FileChecksum((dir_ / "missing").string()), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace varnox
