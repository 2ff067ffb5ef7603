// Throughput of the VBS/HTML/JS scanner over scripts held in memory: an
// ordinary long script, its Script Encoder form, a chain of lines that each
// read the next line ahead, and 64 KiB files of binary bytes and of text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "script/script_byte_source.h"
#include "script/script_encoder.h"
#include "script/script_engine.h"

namespace {

std::string LongScript() {
  std::string text = "<html><body>\r\n";
  for (int i = 0; text.size() < (4u << 20); ++i)
    text += "Set f" + std::to_string(i) +
            " = fso.OpenTextFile(\"c:\\temp\\x.txt\", 1) ' read it\r\n"
            "If Day(Now()) = 13 Then document.write(\"<p>\" & f.ReadAll & \"</p>\")\r\n";
  return text;
}

// The long script as the Script Encoder writes it.
std::string EncodedScript() {
  unsigned char inverse[64][128] = {};
  for (unsigned position = 0; position < 64; ++position)
    for (unsigned c = 0; c < 128; ++c) {
      unsigned char p = varnox::SubstituteScriptByte(static_cast<unsigned char>(c), position);
      if (p != c) inverse[position][p] = static_cast<unsigned char>(c);
    }
  std::string text = "#@~^AAAAAA==";
  unsigned position = 0;
  for (char ch : LongScript()) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r' || c == '<' || c == '>' || c == '@') {
      text += c == '\n' ? "@&" : c == '\r' ? "@#" : c == '<' ? "@!" : c == '>' ? "@*" : "@$";
    } else {
      text += static_cast<char>(inverse[position][c] ? inverse[position][c] : c);
    }
    position = (position + 1) & 63;
  }
  return text;
}

std::string ExecuteChain() {
  std::string text;
  while (text.size() < (4u << 20)) text += "Execute\nFunction\n";
  return text;
}

constexpr std::size_t kSmallFile = 64 * 1024;

// Uniformly random bytes: most lines hold some kept characters, so the
// scanner gives up on a file without markers early.
std::string RandomBytes() {
  std::mt19937 random(20261215);
  std::string bytes(kSmallFile, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Random bytes that the line reader drops (controls other than the line
// ends, blanks and bytes above 128): blank lines do not count towards the
// bytes read, so the whole file is read.
std::string DroppedBytes() {
  std::mt19937 random(1215);
  std::string bytes(kSmallFile, '\0');
  for (char& c : bytes) {
    unsigned b;
    do {
      b = random() & 0xFF;
    } while (b == '\r' || b == '\n' || (b > ' ' && b <= 128));
    c = static_cast<char>(b);
  }
  return bytes;
}

// 64 KiB of the long script.
std::string ShortText() { return LongScript().substr(0, kSmallFile); }

void Scan(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    varnox::MemoryByteSource source(text.data(), text.size());
    varnox::ScriptScan scan = varnox::ScanScriptSource(source);
    benchmark::DoNotOptimize(scan.score);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScanScriptSource(benchmark::State& state) {
  static const std::string text = LongScript();
  Scan(state, text);
}
BENCHMARK(BM_ScanScriptSource);

void BM_ScanEncodedScript(benchmark::State& state) {
  static const std::string text = EncodedScript();
  Scan(state, text);
}
BENCHMARK(BM_ScanEncodedScript);

void BM_ScanReadAheadChain(benchmark::State& state) {
  static const std::string text = ExecuteChain();
  Scan(state, text);
}
BENCHMARK(BM_ScanReadAheadChain);

void BM_ScanRandomBytes(benchmark::State& state) {
  static const std::string text = RandomBytes();
  Scan(state, text);
}
BENCHMARK(BM_ScanRandomBytes);

void BM_ScanDroppedBytes(benchmark::State& state) {
  static const std::string text = DroppedBytes();
  Scan(state, text);
}
BENCHMARK(BM_ScanDroppedBytes);

void BM_ScanShortText(benchmark::State& state) {
  static const std::string text = ShortText();
  Scan(state, text);
}
BENCHMARK(BM_ScanShortText);

}  // namespace
