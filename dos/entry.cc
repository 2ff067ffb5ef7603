// The program entry of a DOS file from its first 32 bytes.
#include "dos/entry.h"

namespace varnox {
namespace {

// A COM program is loaded at offset 100h of its segment.
constexpr std::int32_t kComLoad = 0x100;

std::int32_t Word(const std::uint8_t* b, int k) { return b[k] | (b[k + 1] << 8); }

bool IsMovImm(std::uint8_t b) { return b >= 0xB8 && b <= 0xBF; }  // MOV r,imm16

std::int32_t Entry(const std::uint8_t* b, std::int64_t file_size,
                   const FileWordReader& read_word, bool* matched) {
  *matched = true;
  // 1. MZ header, either byte order: (CS + header paragraphs) * 16 + IP in 20 bits.
  if ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M'))
    return ((Word(b, 22) + Word(b, 8)) * 16 + Word(b, 20)) & 0xFFFFF;
  // 2. Device driver: the later of the strategy and interrupt routines.
  if (Word(b, 0) == 0xFFFF && Word(b, 2) == 0xFFFF)
    return Word(b, 6) > Word(b, 8) ? Word(b, 6) : Word(b, 8);
  // 3. MOV r,imm16 / PUSH r / POP s / CALL s
  if (IsMovImm(b[0]) && b[3] == 0x50 + (b[0] - 0xB8) && b[4] >= 0x58 && b[4] <= 0x5F &&
      b[5] == 0xFF && b[6] == 0xD0 + (b[4] - 0x58))
    return Word(b, 1) - kComLoad;
  // 4. PUSH CS / PUSH imm16 / RETF
  if (b[0] == 0x0E && b[1] == 0x68 && b[4] == 0xCB) return Word(b, 2) - kComLoad;
  // 5. CS: JMP [imm16]: the entry is the word the immediate points at. The
  // pointer's file offset wraps at 16 bits like the segment offset it is.
  if (b[0] == 0x2E && b[1] == 0xFF && b[2] == 0x26) {
    std::uint16_t p = static_cast<std::uint16_t>(Word(b, 3) - kComLoad);
    std::uint16_t target = 0;
    if (static_cast<std::int64_t>(p) + 1 < file_size && read_word(p, &target))
      return target - kComLoad;
  }
  // 6. JMP short, forward only.
  if (b[0] == 0xEB && b[1] <= 0x80) return b[1] + 2;
  // 7. PUSH CS / MOV r,imm16 / PUSH r / RETF
  if (b[0] == 0x0E && IsMovImm(b[1]) && b[4] == 0x50 + (b[1] - 0xB8) && b[5] == 0xCB)
    return Word(b, 2) - kComLoad;
  // 8. PUSH CS / POP AX / ADD AX,imm16 / PUSH AX / any / RETF: a paragraph step.
  if (b[0] == 0x0E && b[1] == 0x58 && b[2] == 0x05 && b[5] == 0x50 && b[7] == 0xCB)
    return Word(b, 3) * 16 - kComLoad;
  // 9. MOV r,imm16 / PUSH r / RET
  if (IsMovImm(b[0]) && b[3] == 0x50 + (b[0] - 0xB8) && b[4] == 0xC3)
    return Word(b, 1) - kComLoad;
  // 10. CALL or JMP near, the displacement taken unsigned.
  if (b[0] == 0xE8 || b[0] == 0xE9) return Word(b, 1) + 3;
  *matched = false;
  return 0;
}

}  // namespace

std::int32_t GetEntryOffset(const std::uint8_t* header, std::int64_t file_size,
                            const FileWordReader& read_word, bool* is_program) {
  bool matched = false;
  std::int32_t entry = Entry(header, file_size, read_word, &matched);
  *is_program = matched;
  return entry;
}

}  // namespace varnox
