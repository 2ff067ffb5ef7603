// Writes the seed inputs of the container fuzz targets: small archives, compressed files and mail of every kind the reader opens, holding harmless bytes.
#include <fstream>
#include <string>
#include <vector>

#include "testing/archives.h"

namespace {

using varnox::container::testing::Compress;
using varnox::container::testing::GzipWithName;
using varnox::container::testing::MakeArchive;
using varnox::container::testing::Plain;
using varnox::container::testing::TestEntry;

// A few bytes the DOS detectors look at (a jump and INT 26h), a script and text.
std::vector<TestEntry> Members() {
  // The program is the jump and interrupt bytes followed by 60 filler bytes; the members sit at
  // depths zero, one and two, so every archive holds directory paths, and main relies on this
  // order (m[0] the program, m[1] the text).
  std::string program = "\xEB\x00\xCD\x26" + std::string(60, '\x90');
  return {{"run.com", program}, {"docs/readme.txt", Plain(300, 1)}, {"a/b.vbs", "Dim x\r\nx = 1\r\n"}};
}

// Binary mode writes the bytes unchanged, without line-end translation, and the temporary stream
// is flushed and closed at the end of the statement.
void Put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Exactly one argument, the existing output directory, is taken; any other count returns 2 before
// anything is written.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const std::vector<TestEntry> m = Members();
  // The empty list is the filter chain that later calls fill with "gzip", "xz" and others; the
  // option string asks for stored members, beside the default zip below.
  Put(dir, "stored.zip", MakeArchive("zip", m, {}, "zip:compression=store"));
  Put(dir, "deflate.zip", MakeArchive("zip", m));
  Put(dir, "a.7z", MakeArchive("7zip", m));
  Put(dir, "a.tar", MakeArchive("ustar", m));
  Put(dir, "a.tar.gz", MakeArchive("ustar", m, {"gzip"}));
  Put(dir, "a.tar.bz2", MakeArchive("ustar", m, {"bzip2"}));
  Put(dir, "a.tar.xz", MakeArchive("ustar", m, {"xz"}));
  Put(dir, "a.tar.zst", MakeArchive("ustar", m, {"zstd"}));
  Put(dir, "a.cpio", MakeArchive("newc", m));
  // Only m[0], the one member with no directory in its name, goes into the ar seed.
  Put(dir, "a.ar", MakeArchive("ar", {m[0]}));
  Put(dir, "a.iso", MakeArchive("iso9660", m));
  // A zip whose single member is a gzip-compressed tar of the three members, so a scan goes two
  // container levels down.
  Put(dir, "nested.zip", MakeArchive("zip", {{"inner.tar.gz", MakeArchive("ustar", m, {"gzip"})}}));
  // Gzip that carries the original name run.com in its header around the program bytes.
  Put(dir, "named.gz", GzipWithName("run.com", m[0].bytes));
  Put(dir, "a.xz", Compress("xz", m[1].bytes));
  Put(dir, "a.Z", Compress("compress", m[1].bytes));
  // One multipart message with a quoted-printable text part, a base64 attachment named run.com and
  // an embedded message holding a uuencoded file, closed by "--b--".
  Put(dir, "mail.mbox",
      "From a@example.org Mon Dec 14 10:00:00 2026\nFrom: a@example.org\nSubject: x\n"
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
      "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nline=3D1\n"
      "--b\nContent-Type: application/octet-stream; name=\"run.com\"\n"
      "Content-Transfer-Encoding: base64\n\n6wDNJpCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQ\n"
      "--b\nContent-Type: message/rfc822\n\nFrom: b@example.org\nSubject: y\n\n"
      "begin 644 t.txt\n#86)C\n`\nend\n--b--\n");
  return 0;
}
