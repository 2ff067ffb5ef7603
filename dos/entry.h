// Where a DOS program starts running: the MZ header, a device-driver header,
// or one of the short start-code forms that COM programs jump through.
#ifndef VARNOX_DOS_ENTRY_H_
#define VARNOX_DOS_ENTRY_H_

#include <cstdint>
#include <functional>

namespace varnox {

// Reads the little-endian word at a file offset; false when the two bytes
// are not both in the file.
using FileWordReader = std::function<bool(std::uint32_t offset, std::uint16_t* word)>;

// The file offset of the program entry from the first 32 bytes of a file of
// file_size bytes. Sets *is_program: true when one of the forms matched; with
// no match the entry is 0. The result may be negative (an immediate below
// the COM load address) or lie beyond the end of the file.
//
// The CS: JMP [imm16] form takes its entry from a pointer word elsewhere in
// the file; read_word fetches it.
std::int32_t GetEntryOffset(const std::uint8_t* header, std::int64_t file_size,
                            const FileWordReader& read_word, bool* is_program);

}  // namespace varnox

#endif  // VARNOX_DOS_ENTRY_H_
