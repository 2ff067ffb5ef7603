// The container reader over mail written in the test: an mbox of three messages, encodings, uuencode, nested messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/read/container_reader.h"
#include "testing/archives.h"

namespace varnox::container {
namespace {

using testing::Eicar;
using testing::KindOf;
using testing::MakeArchive;
using testing::ReadAll;
using testing::RecordingVisitor;

// Builds base64 bodies for the test mails. Each three input bytes become four characters from the
// table, and a trailing one or two bytes are padded with "==" or "=". The result always ends in a
// newline, so the boundary line that follows starts on a line of its own.
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The loop runs only while a full group of three remains and leaves i at the first leftover
  // byte. For a 5-byte input, one group covers bytes 0 to 2, i stops at 3, and the i + 2 == size
  // branch pads the last two.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    // Every group adds four characters, so a line fills after 19 groups (76 characters). Counting
    // the inserted newline, each line takes 77 characters, which is why the check is size % 77 ==
    // 76: it holds at 76, then at 153, and so on.
    if (out.size() % 77 == 76) out += '\n';
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out + "\n";
}

// Encodes only the body lines of a uuencoded block. The caller writes the "begin" line, and the
// output closes with the zero-length backquote line and "end". A value of zero maps to '`' rather
// than a space, so no line carries significant blanks.
std::string Uuencode(const std::string& in) {
  auto enc = [](unsigned v) { return static_cast<char>(v ? (v & 63) + 32 : '`'); };
  std::string out;
  // Lines carry at most 45 bytes (60 characters). A 50-byte input makes one full line and then one
  // of 5 bytes, whose length character is 5 + 32, '%'.
  for (std::size_t at = 0; at < in.size(); at += 45) {
    std::string line = in.substr(at, 45);
    out += enc(static_cast<unsigned>(line.size()));
    while (line.size() % 3) line += '\0';
    for (std::size_t i = 0; i < line.size(); i += 3) {
      unsigned v = (static_cast<unsigned char>(line[i]) << 16) | (static_cast<unsigned char>(line[i + 1]) << 8) |
                   static_cast<unsigned char>(line[i + 2]);
      out += {enc(v >> 18), enc((v >> 12) & 63), enc((v >> 6) & 63), enc(v & 63)};
    }
    out += '\n';
  }
  return out + "`\nend\n";
}

// Writes a mailbox of three messages, each opened by a "From " separator line. The first names one
// attachment by its disposition filename and one only by the type's name parameter. The second
// holds quoted-printable text and a text part with an inline uuencoded block. The third forwards a
// message that carries the zip.
std::string Mbox(const std::string& zip) {
  std::string m;
  m += "From alice@example.org Mon Jan  1 00:00:00 2001\n"
       "From: alice@example.org\nSubject: one\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
       "--b1\nContent-Type: text/plain\n\nHello, see the file.\n"
       "--b1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: attachment; filename=\"run.com\"\n\n" +
       Base64(Eicar()) + "--b1\nContent-Type: application/octet-stream; name=\"named.bin\"\n"
       "Content-Transfer-Encoding: base64\n\n" + Base64("by type name") + "--b1--\n\n";
  // "=3D" decodes to "=", and the soft break "=\n" joins "soft" and "break". The newline before
  // the next boundary belongs to the boundary, so the expected text is "caf\xC3\xA9 = softbreak".
  m += "From bob@example.org Mon Jan  1 00:00:01 2001\n"
       "From: bob@example.org\nSubject: two\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b2\"\n\n"
       "--b2\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
       "caf=C3=A9 =3D soft=\nbreak\n"
       "--b2\nContent-Type: text/plain\n\nThe program follows.\n\nbegin 644 payload.com\n" +
       Uuencode(Eicar()) + "\nThat was it.\n--b2--\n\n";
  // The enclosed message/rfc822 is the second object counted in its message, so it is named part2.
  // Its own parts appear below "3/part2/".
  m += "From carol@example.org Mon Jan  1 00:00:02 2001\n"
       "From: carol@example.org\nSubject: three\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b3\"\n\n"
       "--b3\nContent-Type: text/plain\n\nForwarded.\n"
       "--b3\nContent-Type: message/rfc822\n\n"
       "From: dave@example.org\nSubject: inner\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b4\"\n\n"
       "--b4\nContent-Type: text/plain\n\nInner text.\n"
       "--b4\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: attachment; filename=invoice.zip\n\n" +
       Base64(zip) + "--b4--\n\n--b3--\n";
  return m;
}

TEST(ContainerMail, MboxMessagesPartsAndNesting) {
  std::string zip = MakeArchive("zip", {{"run.com", Eicar()}});
  std::string mbox = Mbox(zip);
  ASSERT_EQ(KindOf(mbox), ContainerKind::kMbox);
  ContainerReader reader;
  RecordingVisitor v;
  EXPECT_EQ(ReadAll(reader, mbox, v), ReadStatus::kComplete) << v.Reports();
  // Members come in document order, and a uuencoded block follows the text part that holds it.
  // Unnamed parts are numbered by a counter kept per message, and "//" marks the descent into the
  // zip.
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{
                           "1/part1", "1/run.com", "1/named.bin",
                           "2/part1", "2/part2", "2/payload.com",
                           "3/part1", "3/part2/part1", "3/part2/invoice.zip", "3/part2/invoice.zip//run.com"}));
  EXPECT_EQ(v.Find("1/part1")->bytes, "Hello, see the file.");
  EXPECT_EQ(v.Find("1/run.com")->bytes, Eicar());
  EXPECT_EQ(v.Find("1/named.bin")->bytes, "by type name");
  EXPECT_EQ(v.Find("2/part1")->bytes, "caf\xC3\xA9 = softbreak");
  EXPECT_EQ(v.Find("2/payload.com")->bytes, Eicar());
  EXPECT_EQ(v.Find("3/part2/invoice.zip")->bytes, zip);
  EXPECT_EQ(v.Find("3/part2/invoice.zip//run.com")->bytes, Eicar());
}

TEST(ContainerMail, SingleMessagePartsStandDirectly) {
  std::string message =
      "Return-Path: <a@example.org>\nReceived: from a by b\nFrom: a@example.org\nSubject: s\n"
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"x\"\n\n"
      "--x\nContent-Type: text/html\n\n<script>alert(1)</script>\n"
      "--x\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n"
      "Content-Disposition: attachment; filename=\"./tools/run.com\"\n\nbegin 644 run.com\n" +
      Uuencode(Eicar()) + "--x--\n";
  ASSERT_EQ(KindOf(message), ContainerKind::kMailMessage);
  ContainerReader reader;
  RecordingVisitor v;
  EXPECT_EQ(ReadAll(reader, message, v), ReadStatus::kComplete) << v.Reports();
  // The html part is text but has no "begin" line, so it yields no extra member. The filename's
  // leading "./" is stripped to give "tools/run.com".
  EXPECT_EQ(v.Paths(), (std::vector<std::string>{"part1", "tools/run.com"}));
  EXPECT_EQ(v.Find("part1")->bytes, "<script>alert(1)</script>");
  EXPECT_EQ(v.Find("tools/run.com")->bytes, Eicar());
  // A message without MIME: its body is the one member.
  RecordingVisitor plain;
  // Without a MIME-Version the body is one plain part named part1. No boundary follows it, so its
  // trailing newline stays in the member.
  std::string simple = "From: a@example.org\nSubject: s\n\nJust a body.\n";
  EXPECT_EQ(ReadAll(reader, simple, plain), ReadStatus::kComplete);
  EXPECT_EQ(plain.Paths(), (std::vector<std::string>{"part1"}));
  EXPECT_EQ(plain.members[0].bytes, "Just a body.\n");
}

TEST(ContainerMail, MailInsideAnArchiveAndLimits) {
  std::string zip = MakeArchive("zip", {{"run.com", Eicar()}});
  // A gzip-compressed ustar holding the mailbox, so the mail paths appear under "box/mail.mbox//".
  std::string tar = MakeArchive("ustar", {{"box/mail.mbox", Mbox(zip)}}, {"gzip"});
  ContainerReader reader;
  RecordingVisitor v;
  EXPECT_EQ(ReadAll(reader, tar, v), ReadStatus::kComplete) << v.Reports();
  EXPECT_NE(v.Find("box/mail.mbox//3/part2/invoice.zip//run.com"), nullptr);
  // Three members per container: the mailbox stops inside its first message.
  Limits l;
  // Every part counts, text parts included. The fourth member (2/part1) trips the limit, the
  // report falls on the container path "", and the whole mailbox stops there.
  l.max_members = 3;
  ContainerReader small(l);
  RecordingVisitor counted;
  ReadAll(small, Mbox(zip), counted);
  EXPECT_EQ(counted.Paths(), (std::vector<std::string>{"1/part1", "1/run.com", "1/named.bin"}));
  EXPECT_EQ(counted.reports, (std::vector<std::pair<std::string, std::string>>{{"", "more than 3 members"}}));
  // An enclosed message counts as a level: depth 2 opens no zip below it.
  Limits shallow;
  // The enclosed message adds a hidden level, so the zip inside it would exceed a depth of 2. The
  // zip is still delivered as a member but is reported instead of opened.
  shallow.max_depth = 2;
  ContainerReader flat(shallow);
  RecordingVisitor deep;
  ReadAll(flat, Mbox(zip), deep);
  EXPECT_EQ(deep.Find("3/part2/invoice.zip//run.com"), nullptr);
  EXPECT_EQ(deep.reports,
            (std::vector<std::pair<std::string, std::string>>{{"3/part2/invoice.zip", "nesting deeper than 2 levels"}}));
}

// A message whose one text part lies inside `levels` multiparts, each the
// only part of the one around it.
std::string NestedMultiparts(int levels, const std::string& body) {
  // Each loop pass writes a header that opens a multipart whose only part is the next header. The
  // closing boundaries are written in reverse, innermost first.
  std::string m = "From: a@example.org\nTo: b@example.org\nSubject: s\nMIME-Version: 1.0\n";
  for (int i = 0; i < levels; ++i)
    m += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" + std::to_string(i) + "\n";
  m += "Content-Type: text/plain\n\n" + body + "\n";
  for (int i = levels - 1; i >= 0; --i) m += "--b" + std::to_string(i) + "--\n";
  return m;
}

// Multiparts nest a few levels in real mail. Past the parser's own depth
// (1024) a part used to vanish, and the mail passed as clean; multiparts
// deeper than 256 levels are now reported, whatever the container depth
// limit, and the parser must keep every level up to there.
TEST(ContainerMail, MultipartsDeeperThanTheirLimitAreReported) {
  const std::string body = "a text part long enough to be examined";
  struct Case {
    int levels;
    unsigned max_depth;
    bool found;
  };
  // Up to 256 levels the part is found whatever max_depth is, even 2, since multiparts do not
  // count toward container depth. At 257 and beyond it is reported. The 1100 and 2000 cases also
  // pass the parser's own depth of 1024.
  for (const Case& c : {Case{3, 16, true}, Case{40, 16, true}, Case{256, 16, true}, Case{40, 2, true},
                        Case{257, 16, false}, Case{300, 16, false}, Case{1100, 16, false},
                        Case{2000, 64, false}}) {
    std::string message = NestedMultiparts(c.levels, body);
    ASSERT_EQ(KindOf(message), ContainerKind::kMailMessage);
    Limits l;
    l.max_depth = c.max_depth;
    ContainerReader reader(l);
    RecordingVisitor v;
    ReadStatus status = ReadAll(reader, message, v);
    const std::string at = std::to_string(c.levels) + " levels, depth " + std::to_string(c.max_depth);
    if (c.found) {
      EXPECT_EQ(status, ReadStatus::kComplete) << at << v.Reports();
      ASSERT_EQ(v.Paths(), (std::vector<std::string>{"part1"})) << at;
      EXPECT_EQ(v.members[0].bytes, body) << at;
    } else {
      // The report lies at "" because a top-level message's prefix is empty, and no member is
      // delivered.
      EXPECT_EQ(status, ReadStatus::kIncomplete) << at;
      EXPECT_TRUE(v.Paths().empty()) << at;
      EXPECT_EQ(v.reports, (std::vector<std::pair<std::string, std::string>>{
                               {"", "nesting deeper than 256 levels"}}))
          << at;
    }
  }
}

}  // namespace
}  // namespace varnox::container
