// Test helpers: archives written at test time with libarchive, a hand-made gzip, and a visitor that records what it is handed.
#ifndef VARNOX_TESTING_ARCHIVES_H_
#define VARNOX_TESTING_ARCHIVES_H_

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/read/container_reader.h"

namespace varnox::container::testing {

struct TestEntry {
  std::string name;
  std::string bytes;
  unsigned type = AE_IFREG;
  std::string link = {};  // the target of a symbolic link
};

// An archive in the libarchive format named `format` ("zip", "7zip",
// "ustar", "newc", ...) behind the filters named (outermost last), with
// format options ("zip:compression=store") and a passphrase when not empty.
inline std::string MakeArchive(const char* format, const std::vector<TestEntry>& entries,
                               std::vector<const char*> filters = {}, const char* options = nullptr,
                               const char* passphrase = nullptr) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_by_name(a, format);
  for (const char* filter : filters) archive_write_add_filter_by_name(a, filter);
  if (options) archive_write_set_options(a, options);
  if (passphrase) archive_write_set_passphrase(a, passphrase);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* p, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(p)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const TestEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_mtime(entry, 1000000000, 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.bytes.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One file compressed with the named filter and no archive around it.
inline std::string Compress(const char* filter, const std::string& bytes) {
  return MakeArchive("raw", {{"data", bytes}}, {filter});
}

// The CRC-32 a gzip trailer stores (the zlib polynomial).
inline std::uint32_t GzipCrc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A gzip file storing `stored_name` in its header, its data in stored
// deflate blocks.
inline std::string GzipWithName(const std::string& stored_name, const std::string& bytes) {
  std::string out("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10);
  out += stored_name;
  out += '\0';
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(bytes.size() - at, 65535);
    bool last = at + n == bytes.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(bytes, at, n);
    at += n;
  } while (at < bytes.size());
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le32(GzipCrc(bytes));
  le32(static_cast<std::uint32_t>(bytes.size()));
  return out;
}

// The EICAR test file, put together here so that no file of the tree holds it.
inline std::string Eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS" + "-TEST-FILE!$H+H*";
}

// Base64 in lines of 76, as mail programs write attachments.
inline std::string MailBase64(const std::string& s) {
  static const char* d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    out += d[(v >> 18) & 63];
    out += d[(v >> 12) & 63];
    out += i + 1 < s.size() ? d[(v >> 6) & 63] : '=';
    out += i + 2 < s.size() ? d[v & 63] : '=';
    if (out.size() % 77 == 76) out += "\n";
  }
  return out + "\n";
}

// One message of a mailbox with a text part and one base64 attachment.
inline std::string MailMessage(const std::string& file, const std::string& bytes) {
  return "From sender@example.org Mon Dec 14 10:00:00 2026\n"
         "From: sender@example.org\nTo: root@example.org\nSubject: " +
         file +
         "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
         "--b1\nContent-Type: text/plain\n\nSee the attachment.\n\n"
         "--b1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: attachment; filename=\"" +
         file + "\"\n\n" + MailBase64(bytes) + "--b1--\n\n";
}

// Bytes that no recogniser takes for a container.
inline std::string Plain(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

struct SeenMember {
  std::string path;
  std::string bytes;
  bool cut = false;
  bool spooled = false;
};

// Records every member with its bytes (read back from a spooled file) and
// every report; stops after `stop_after` members when that is not zero.
class RecordingVisitor : public MemberVisitor {
 public:
  bool Member(std::string_view path, const MemberBytes& b) override {
    SeenMember m{std::string(path), std::string(), b.cut, !b.InMemory()};
    if (b.InMemory()) {
      m.bytes.assign(reinterpret_cast<const char*>(b.data), b.size);
    } else {
      m.bytes.resize(b.size);
      std::size_t got = 0;
      while (got < b.size) {
        ssize_t r = ::pread(b.fd, m.bytes.data() + got, b.size - got, static_cast<off_t>(got));
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      m.bytes.resize(got);
    }
    members.push_back(std::move(m));
    return stop_after == 0 || members.size() < stop_after;
  }
  void NotExamined(std::string_view path, std::string_view reason) override {
    reports.emplace_back(std::string(path), std::string(reason));
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const SeenMember& m : members) paths.push_back(m.path);
    return paths;
  }
  const SeenMember* Find(std::string_view path) const {
    for (const SeenMember& m : members)
      if (m.path == path) return &m;
    return nullptr;
  }
  std::string Reports() const {
    std::string all;
    for (const auto& [path, reason] : reports) all += "[" + path + "] " + reason + "\n";
    return all;
  }

  std::vector<SeenMember> members;
  std::vector<std::pair<std::string, std::string>> reports;
  std::size_t stop_after = 0;
};

inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline ContainerKind KindOf(const std::string& s) {
  return RecogniseBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Reads bytes in memory as what they are recognised as.
inline ReadStatus ReadAll(ContainerReader& reader, const std::string& bytes, RecordingVisitor& visitor) {
  return reader.Read(Bytes(bytes), KindOf(bytes), visitor);
}

}  // namespace varnox::container::testing

#endif  // VARNOX_TESTING_ARCHIVES_H_
