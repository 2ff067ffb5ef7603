// Reading a sample's entry bytes the way the file scanner reads them.
#include "tools/sigtool/ent_key.h"

#include <memory>

#include "bytes/byte_file.h"
#include "dos/entry.h"

namespace varnox::sigtool {

// The entry is reset first, so every failure leaves delivered at 0.
bool ReadEntryBytes(const std::string& path, EntryBytes* entry, std::string* reason) {
  *entry = EntryBytes();
  auto file = std::make_unique<ByteFile>();
  if (!OpenForRead(file.get(), path)) {
    *reason = "cannot read the file";
    return false;
  }
  const std::int64_t size = static_cast<std::int64_t>(file->size());
  // Files under 32 bytes are refused before the header is read.
  if (size < 32) {
    *reason = "the file has " + std::to_string(size) +
              " bytes; the scanner examines only files of 32 bytes or more";
    return false;
  }
  std::uint8_t header[32] = {};
  file->ReadAt(0, header, sizeof header);
  bool is_program = false;
  ByteFile& f = *file;
  // GetEntryOffset reads extra header words through the callback as little-endian pairs. A short
  // read makes the callback return false.
  std::int32_t at = GetEntryOffset(
      header, size,
      [&f](std::uint32_t offset, std::uint16_t* word) {
        std::uint8_t b[2];
        if (f.ReadAt(offset, b, 2) != 2) return false;
        *word = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
      },
      &is_program);
  // An offset at or past the end is refused only for a file GetEntryOffset reports as a program.
  if (at >= size && is_program) {
    *reason = "the entry lies at or past the end of the file, which gets the corrupted-header "
              "note instead";
    return false;
  }
  // A negative entry cannot be positioned to: nothing is delivered.
  if (at >= 0) entry->delivered = file->ReadAt(at, entry->bytes, kEntPatternSize);
  // A read failure on any of the reads above, the callback's included, refuses the file even when
  // some bytes were delivered.
  if (file->read_error()) {
    *reason = "a read failed";
    return false;
  }
  return true;
}

EntPattern PatternOf(const EntryBytes& entry) {
  EntPattern p;
  // Positions past delivered are left as a default-constructed EntPattern has them.
  for (std::size_t i = 0; i < entry.delivered && i < kEntPatternSize; ++i) {
    p.bytes[i] = entry.bytes[i];
    p.mask[i] = 0xFF;
  }
  return p;
}

Str255 EntSearchText(const std::string& path) {
  EntryBytes entry;
  std::string reason;
  // This does not apply the 16-byte minimum; EntRefusal reports that.
  if (!ReadEntryBytes(path, &entry, &reason)) return Str255();
  return Str255(EntHex(PatternOf(entry)));
}

std::string EntRefusal(const std::string& path) {
  EntryBytes entry;
  std::string reason;
  // A file that cannot be opened gives an empty reason here. Every other failure of ReadEntryBytes
  // gives its own reason.
  if (!ReadEntryBytes(path, &entry, &reason)) return reason == "cannot read the file" ? "" : reason;
  if (entry.delivered < kMinEntFixedBytes)
    return "only " + std::to_string(entry.delivered) + " bytes lie at the entry; a record needs " +
           std::to_string(kMinEntFixedBytes) + " fixed bytes";
  return std::string();
}

}  // namespace varnox::sigtool
