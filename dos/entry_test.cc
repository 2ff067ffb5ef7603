// Entry computation: the MZ header, device drivers and the COM start-code forms.
#include "dos/entry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace varnox {
namespace {

// A whole file in memory: the header is its first 32 bytes, and the
// pointer word of the CS: JMP [imm16] form is read from it.
struct FakeFile {
  std::vector<std::uint8_t> bytes;

  FakeFile(std::initializer_list<int> start, std::size_t size = 1000) : bytes(size, 0) {
    std::size_t i = 0;
    for (int b : start) bytes[i++] = static_cast<std::uint8_t>(b);
  }
  void PutWord(std::size_t at, std::uint16_t w) {
    bytes[at] = w & 0xFF;
    bytes[at + 1] = w >> 8;
  }
  // The entry, and in *is_program whether a form matched.
  std::int32_t Entry(bool* is_program) const {
    std::uint8_t header[32] = {};
    for (std::size_t i = 0; i < 32 && i < bytes.size(); ++i) header[i] = bytes[i];
    return GetEntryOffset(header, static_cast<std::int64_t>(bytes.size()),
                          [this](std::uint32_t at, std::uint16_t* w) {
                            if (at + 1 >= bytes.size()) return false;
                            *w = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
                            return true;
                          },
                          is_program);
  }
};

struct Case {
  const char* name;
  FakeFile file;
  std::int32_t entry;
  bool program;
};

TEST(GetEntryOffset, EveryForm) {
  FakeFile mz({'M', 'Z'});
  mz.PutWord(8, 0x0020);   // header paragraphs
  mz.PutWord(20, 0x0010);  // IP
  mz.PutWord(22, 0xFFF0);  // CS: the sum passes 16 bits, the result is cut to 20
  FakeFile zm = mz;
  zm.bytes[0] = 'Z';
  zm.bytes[1] = 'M';
  FakeFile device({0xFF, 0xFF, 0xFF, 0xFF});
  device.PutWord(6, 0x0120);
  device.PutWord(8, 0x0100);
  FakeFile device2 = device;
  device2.PutWord(8, 0x0200);
  FakeFile cs_jmp({0x2E, 0xFF, 0x26, 0x10, 0x01});  // pointer at file offset 0x10
  cs_jmp.PutWord(0x10, 0x0345);
  FakeFile cs_jmp_far({0x2E, 0xFF, 0x26, 0x00, 0x04});  // pointer at 0x300, past the header
  cs_jmp_far.PutWord(0x300, 0x0180);

  const Case cases[] = {
      {"MZ", mz, 0x110, true},
      {"ZM", zm, 0x110, true},
      {"MM is no header", FakeFile({'M', 'M'}), 0, false},
      {"ZZ is no header", FakeFile({'Z', 'Z'}), 0, false},
      {"device driver, strategy later", device, 0x120, true},
      {"device driver, interrupt later", device2, 0x200, true},
      {"mov/push/pop/call", FakeFile({0xBB, 0x34, 0x12, 0x53, 0x5E, 0xFF, 0xD6}), 0x1134, true},
      {"mov/push/pop/call with other call reg",
       FakeFile({0xBB, 0x34, 0x12, 0x53, 0x5E, 0xFF, 0xD7}), 0, false},
      {"push cs/push imm/retf", FakeFile({0x0E, 0x68, 0x00, 0x02, 0xCB}), 0x100, true},
      {"cs: jmp [imm] in the header", cs_jmp, 0x245, true},
      {"cs: jmp [imm] further in the file", cs_jmp_far, 0x80, true},
      {"jmp short 80", FakeFile({0xEB, 0x80}), 130, true},
      {"jmp short 81 is backwards", FakeFile({0xEB, 0x81}), 0, false},
      {"push cs/mov/push/retf", FakeFile({0x0E, 0xB9, 0x00, 0x03, 0x51, 0xCB}), 0x200, true},
      {"push cs/mov/push/retf, wrong push", FakeFile({0x0E, 0xB9, 0x00, 0x03, 0x50, 0xCB}), 0,
       false},
      {"push cs/pop ax/add ax/push ax/?/retf",
       FakeFile({0x0E, 0x58, 0x05, 0x00, 0x10, 0x50, 0x99, 0xCB}), 0x10000 - 0x100, true},
      {"mov/push/ret", FakeFile({0xB8, 0x50, 0x00, 0x50, 0xC3}), -176, true},
      {"call near", FakeFile({0xE8, 0x10, 0x00}), 0x13, true},
      {"jmp near FFFD has no wrap", FakeFile({0xE9, 0xFD, 0xFF}), 65536, true},
      {"text", FakeFile({'H', 'e', 'l', 'l', 'o'}), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool is_program = !c.program;
    EXPECT_EQ(c.file.Entry(&is_program), c.entry);
    EXPECT_EQ(is_program, c.program);
  }
}

TEST(GetEntryOffset, PointerWordMustLieInsideTheFile) {
  // Pointer at 0x3FE: the word's second byte is the last byte of a 1024-byte
  // file, so it is there; one byte further it is not, and the form fails.
  FakeFile inside({0x2E, 0xFF, 0x26, 0xFE, 0x04}, 1024);
  inside.PutWord(0x3FE, 0x0150);
  bool is_program = false;
  EXPECT_EQ(inside.Entry(&is_program), 0x50);
  EXPECT_TRUE(is_program);

  FakeFile outside({0x2E, 0xFF, 0x26, 0xFF, 0x04}, 1024);
  EXPECT_EQ(outside.Entry(&is_program), 0);
  EXPECT_FALSE(is_program);

  // An immediate below 100h wraps to a pointer near 0xFF00.
  FakeFile wrapped({0x2E, 0xFF, 0x26, 0x10, 0x00}, 0x10000);
  wrapped.PutWord(0xFF10, 0x1234);
  EXPECT_EQ(wrapped.Entry(&is_program), 0x1134);
  FakeFile wrapped_small({0x2E, 0xFF, 0x26, 0x10, 0x00}, 1000);
  EXPECT_EQ(wrapped_small.Entry(&is_program), 0);
  EXPECT_FALSE(is_program);
}

TEST(GetEntryOffset, FailedPointerFallsThroughToLaterForms) {
  // Bytes 0-2 belong to form 5; nothing later matches 2E, so the result is
  // "no program". A reader that fails behaves like a pointer past the end.
  std::uint8_t header[32] = {0x2E, 0xFF, 0x26, 0x00, 0x02};
  bool is_program = true;
  EXPECT_EQ(GetEntryOffset(header, 5000, [](std::uint32_t, std::uint16_t*) { return false; },
                           &is_program),
            0);
  EXPECT_FALSE(is_program);
}

}  // namespace
}  // namespace varnox
