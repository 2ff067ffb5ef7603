// Normalised lines of the IRC/batch reader and its byte counter.
#include "script/irc_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bytes/byte_file.h"
#include "testing/test_support.h"
#include "text/text.h"

namespace varnox {
namespace {

struct Line {
  Str255 text;
  std::uint32_t bytes = 0;
};

// Reads every line of the bytes; bytes counts on across lines.
std::vector<Line> ReadAll(const std::string& bytes, std::uint32_t start_count = 0) {
  IrcInput in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::vector<Line> lines;
  std::uint32_t count = start_count;
  std::uint16_t score = 0;
  while (!in.AtEnd()) {
    Line l;
    ReadIrcLine(in, l.text, count, score);
    l.bytes = count;
    lines.push_back(l);
  }
  return lines;
}

TEST(ReadIrcLine, NormalisesAScriptLine) {
  auto lines = ReadAll("n0=on 1:text:*hello*:#:{ /dcc send $nick c:\\x.exe }\r\nnext");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.view(), "N0=ON1TEXT*HELLO*#/DCCSEND$NICKC\\XEXE");
  EXPECT_EQ(lines[0].bytes, 53u);  // every byte up to and including the LF
  EXPECT_EQ(lines[1].text.view(), "NEXT");
  EXPECT_EQ(lines[1].bytes, 57u);
}

TEST(ReadIrcLine, KeepsOnlyPrintableAsciiOtherThanSeparators) {
  // NUL, tab, CR, blank, DEL, bytes from 128 up (umlauts too), + . { } :
  std::string text("a\0b\tc\rd e\x7F" "f\x84g\xFFh+.{}:|~!\"", 25);
  auto lines = ReadAll(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.view(), "ABCDE\x7F" "FGH|~!\"");
  EXPECT_EQ(lines[0].bytes, 25u);
}

TEST(ReadIrcLine, KeepsAtMost255CharactersButCountsEveryByte) {
  // Three megabytes without a line end, then a short second line.
  std::string text(3u << 20, 'q');
  text += "\nzz";
  auto lines = ReadAll(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.view(), std::string(255, 'Q'));
  EXPECT_EQ(lines[0].bytes, (3u << 20) + 1);
  EXPECT_EQ(lines[1].text.view(), "ZZ");
}

TEST(ReadIrcLine, LinesAcrossBlockEdgesAreWhole) {
  std::string text(IrcInput::kBlockSize - 3, ' ');
  text += "abcdef\nghi\n";
  auto lines = ReadAll(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.view(), "ABCDEF");
  EXPECT_EQ(lines[1].text.view(), "GHI");
  EXPECT_EQ(lines[1].bytes, text.size());
}

TEST(ReadIrcLine, EmptyInputGivesOneEmptyReadAndEnds) {
  IrcInput in(nullptr, 0);
  EXPECT_TRUE(in.AtEnd());
  Str255 line("old");
  std::uint32_t bytes = 7;
  std::uint16_t score = 0;
  ReadIrcLine(in, line, bytes, score);
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(bytes, 7u);
  EXPECT_FALSE(in.ReadError());
}

TEST(ReadIrcLine, ByteCounterWrapsAt32Bits) {
  auto lines = ReadAll("0123456789abcdef0123456789abcdef", 0xFFFFFFF0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].bytes, 16u);
}

TEST(ReadIrcLine, BatchScoreDecaysOnMultiplesOf166Above10) {
  struct Case {
    std::uint32_t bytes_before;
    std::uint16_t score;
    std::uint16_t expected;
  } cases[] = {
      {162, 11, 10},  // 162 + 4 = 166
      {328, 200, 199},  // 332
      {162, 10, 10},  // not above 10
      {161, 11, 11},  // 165
      {163, 11, 11},  // 167
  };
  for (const Case& c : cases) {
    IrcInput in(reinterpret_cast<const std::uint8_t*>("abc\n"), 4);
    Str255 line;
    std::uint32_t bytes = c.bytes_before;
    std::uint16_t score = c.score;
    ReadIrcLine(in, line, bytes, score);
    EXPECT_EQ(score, c.expected) << "bytes before " << c.bytes_before << " score " << c.score;
  }
}

// The same lines one byte at a time, the rule written out directly.
std::vector<Line> ReadAllByteByByte(const std::string& bytes) {
  std::vector<Line> lines;
  std::uint32_t count = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    Line l;
    for (bool end = false; !end && i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i++]);
      ++count;
      end = b == '\n';
      unsigned char c = UpCaseChar(b);
      if (c >= 33 && c <= 127 && std::string_view("+.{}:").find(static_cast<char>(c)) ==
                                     std::string_view::npos)
        l.text += static_cast<char>(c);
    }
    l.bytes = count;
    lines.push_back(l);
  }
  return lines;
}

TEST(ReadIrcLine, SameLinesAsAByteByByteReading) {
  // Lines around 255 kept characters with dropped bytes among them, across
  // several blocks.
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    std::string text;
    while (text.size() < 3 * IrcInput::kBlockSize) {
      std::size_t length = 200 + random() % 120;
      for (std::size_t k = 0; k < length; ++k) {
        unsigned r = random() % 8;
        text += r == 0 ? static_cast<char>(random() & 0xFF) : r == 1 ? '.' : static_cast<char>('a' + r);
      }
      text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    auto expected = ReadAllByteByByte(text);
    auto lines = ReadAll(text);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      ASSERT_EQ(lines[k].text.view(), expected[k].text.view()) << "round " << round << " line " << k;
      ASSERT_EQ(lines[k].bytes, expected[k].bytes) << "round " << round << " line " << k;
    }
  }
}

// Binary lines of every length, an LF at every place of a block of the
// packing, lines that fill up and lines of nothing but dropped bytes.
TEST(ReadIrcLine, SameLinesOnBinaryBytesAsAByteByByteReading) {
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    while (text.size() < 2000 + random() % 40000) {
      std::size_t length = random() % (round % 3 == 0 ? 40 : 700);
      for (std::size_t k = 0; k < length; ++k) {
        char c = static_cast<char>(random());
        text += c == '\n' ? 'x' : c;
      }
      if (random() % 8 != 0) text += "\r\n\n"[random() % 3];
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << text.size() << " bytes");
    auto expected = ReadAllByteByByte(text);
    auto lines = ReadAll(text);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      ASSERT_EQ(lines[k].text.view(), expected[k].text.view()) << "line " << k;
      ASSERT_EQ(lines[k].bytes, expected[k].bytes) << "line " << k;
    }
  }
}

class IrcInputFile : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(IrcInputFile, FileThatShrinksWhileReadEndsAtItsNewEnd) {
  std::string path = dir_ / "shrinks.mrc";
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "line " + std::to_string(i % 10) + "xx\n";  // 10 bytes each
  std::ofstream(path, std::ios::binary) << text;
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    IrcInput in(fd);
    Str255 line;
    std::uint32_t bytes = 0;
    std::uint16_t score = 0;
    ReadIrcLine(in, line, bytes, score);  // the first block is in the buffer now
    ASSERT_EQ(::truncate(path.c_str(), 20000), 0);
    while (!in.AtEnd()) ReadIrcLine(in, line, bytes, score);
    EXPECT_EQ(bytes, 20000u);
    EXPECT_FALSE(in.ReadError());
  }
  ::close(fd);
}

TEST_F(IrcInputFile, ReadErrorEndsTheInputAndStaysPending) {
  int fd = ::open(dir_.path().c_str(), O_RDONLY);  // reading a directory fails
  ASSERT_GE(fd, 0);
  {
    IrcInput in(fd);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_TRUE(in.ReadError());
    EXPECT_TRUE(in.AtEnd());
  }
  ::close(fd);
}

// Everything one read of the input gives: the lines and the byte count.
std::string ReadToEnd(IrcInput& in) {
  std::string all;
  Str255 line;
  std::uint32_t bytes = 0;
  std::uint16_t score = 0;
  while (!in.AtEnd()) {
    ReadIrcLine(in, line, bytes, score);
    all += std::string(line.view()) + "|";
  }
  return all + std::to_string(bytes);
}

// Memory and files start again at their first byte, also from the end and
// from the middle of a block; a descriptor cannot and reads on.
TEST_F(IrcInputFile, RewindReadsMemoryAndFilesAgainFromTheirStart) {
  std::mt19937 random(21);
  std::string text;
  // More than two blocks, so that reading stops in the middle of one.
  for (int i = 0; i < 5000; ++i)
    text += "l" + std::to_string(random() % 1000) + "+:x\n"[random() % 4];
  std::string path = dir_.Write("again.mrc", text);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());

  IrcInput memory(data, text.size());
  ByteFile file;
  ASSERT_TRUE(OpenForRead(&file, path));
  IrcInput from_file(file);
  for (IrcInput* in : {&memory, &from_file}) {
    std::string first = ReadToEnd(*in);
    ASSERT_TRUE(in->CanRewind());
    ASSERT_TRUE(in->Rewind());
    EXPECT_EQ(ReadToEnd(*in), first);
    // From the middle of a block.
    ASSERT_TRUE(in->Rewind());
    ASSERT_FALSE(in->AtEnd());
    in->Consume(in->available() / 2);
    ASSERT_TRUE(in->Rewind());
    EXPECT_EQ(ReadToEnd(*in), first);
  }

  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    IrcInput in(fd);
    ASSERT_FALSE(in.AtEnd());
    in.Consume(10);
    EXPECT_FALSE(in.CanRewind());
    EXPECT_FALSE(in.Rewind());
    // Still where it stood: the ten bytes are gone.
    std::string rest = ReadToEnd(in);
    EXPECT_EQ(rest.substr(rest.rfind('|') + 1), std::to_string(text.size() - 10));
  }
  ::close(fd);
}

}  // namespace
}  // namespace varnox
