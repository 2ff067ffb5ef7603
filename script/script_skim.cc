// The lean first passes of the script scanners: line ends, byte counts and packed text, 64 bytes a step.
#include "script/script_skim.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "script/kept_bytes.h"
#include "text/bounded_string.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOX_SCRIPT_SKIM_WIDE 1
#endif

namespace varnox {
namespace {

// A line holds at most this many kept bytes and ends after the byte that
// fills it. The first pass ends after the line that takes the bytes of
// non-blank lines past kScriptTextBytes when no marker has been seen and
// the score is below 4, as it is in every pass this skim confirms.
constexpr std::size_t kMaxLine = Str255::kMax;
// The packed stream is searched when a line leaves this many bytes in it
// and then begins anew: a text stands within one line, so no run of four
// is lost where it begins anew.
constexpr std::size_t kSearchAt = 4096;

#ifdef VARNOX_SCRIPT_SKIM_WIDE
#define VARNOX_SKIM_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))

using kept_bytes::Kind;
using kept_bytes::KeptFlags64;
using kept_bytes::LineEndFlags64;
using kept_bytes::Upper64;

bool HaveWideSkim() {
  return HaveWideGrams() && kept_bytes::HaveWidePacking() && __builtin_cpu_supports("bmi2");
}

// The lines from the read position on; *byte_count as the scan counts it.
VARNOX_SKIM_TARGET TextSkim SkimLines(ScriptByteSource& source, const GramSet& texts,
                                      std::uint32_t* byte_count) {
  unsigned char packed[kSearchAt + kMaxLine + 64];
  std::size_t np = 0;
  std::uint32_t counted = 0;  // 32 bits, wrapping as the scan's count does
  while (!source.AtEnd()) {
    // One line, as ReadScriptLineText cuts it: up to its first CR or LF,
    // or the byte that makes it full; holes are counted, not read.
    std::uint32_t taken = 0;
    std::size_t count = 0;
    const std::size_t start = np;
    bool done = false;
    while (!done) {
      if (std::uint64_t zeros = source.SkipHole(); zeros != 0)
        taken = static_cast<std::uint32_t>(taken + zeros);
      std::size_t n;
      const unsigned char* p = source.Peek(&n);
      if (p == nullptr) break;
      std::size_t i = 0;
      while (i < n) {
        const std::size_t m = n - i < 64 ? n - i : 64;
        const std::uint64_t valid = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, p + i);
        const std::uint64_t ends = LineEndFlags64(v, Kind::kScript) & valid;
        // The bytes before the line end, or all of them.
        const std::uint64_t before = ends != 0 ? (ends & (0 - ends)) - 1 : valid;
        std::uint64_t kept = KeptFlags64(v, Kind::kScript) & before;
        const __m512i upper = Upper64(v);
        std::size_t kc = static_cast<std::size_t>(__builtin_popcountll(kept));
        std::size_t used = m;
        if (count + kc >= kMaxLine) {
          // The line ends with the byte that fills it.
          const std::size_t need = kMaxLine - count;
          const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (need - 1), kept);
          kept &= last | (last - 1);
          used = static_cast<std::size_t>(__builtin_ctzll(last)) + 1;
          kc = need;
          done = true;
        } else if (ends != 0) {
          used = static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
          done = true;
        }
        _mm512_storeu_si512(packed + np, _mm512_maskz_compress_epi8(kept, upper));
        np += kc;
        count += kc;
        i += used;
        if (done) break;
      }
      source.Skip(i);
      taken = static_cast<std::uint32_t>(taken + i);
    }
    // The line as the scan holds it is cut at its first apostrophe: blank
    // when that is its first byte. An "EXECUTE" or "FUNCTION" line begins
    // so whether cut or not.
    const unsigned char* line = packed + start;
    if (count != 0 && line[0] != '\'') counted += taken;
    if ((count >= 7 && std::memcmp(line, "EXECUTE", 7) == 0) ||
        (count >= 8 && std::memcmp(line, "FUNCTION", 8) == 0))
      return TextSkim::kRefuted;
    if (np >= kSearchAt) {
      if (HoldsGramWide(packed, np, texts)) return TextSkim::kRefuted;
      np = 0;
    }
    if (static_cast<std::int32_t>(counted) > kScriptTextBytes) break;
  }
  if (HoldsGramWide(packed, np, texts)) return TextSkim::kRefuted;
  *byte_count = counted;
  return TextSkim::kConfirmed;
}
// The IRC/batch header search, as SearchHeader makes it with a skim: its
// lines are cut at LF, keep at most 255 bytes (33..127 other than the five
// separators, upper-cased) and are counted whole; "[" lines and blank ones
// set the line count back, numbered blank script lines ("N...=") do not
// count; the search ends at the end of the input, after 16 counted lines
// or after a line of more than kMaxHeaderLineBytes.

VARNOX_SKIM_TARGET TextSkim SkimIrcLines(IrcInput& in, const GramSet& texts, IrcScanState* out) {
  unsigned char packed[kSearchAt + kMaxLine + 64];
  std::size_t np = 0;
  std::uint8_t line_number = 0;
  std::uint32_t bytes = 0;
  std::size_t start = 0, count = 0;
  for (;;) {
    bytes = 0;
    count = 0;
    start = np;
    bool line_end = false;
    while (!line_end) {
      bytes = static_cast<std::uint32_t>(bytes + in.SkipHole());
      if (in.AtEnd()) break;
      const unsigned char* p = in.next();
      const std::size_t n = in.available();
      std::size_t i = 0;
      while (i < n) {
        const std::size_t m = n - i < 64 ? n - i : 64;
        const std::uint64_t valid = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, p + i);
        const std::uint64_t ends = LineEndFlags64(v, Kind::kIrc) & valid;
        const std::uint64_t before = ends != 0 ? (ends & (0 - ends)) - 1 : valid;
        std::uint64_t kept = KeptFlags64(v, Kind::kIrc) & before;
        std::size_t kc = static_cast<std::size_t>(__builtin_popcountll(kept));
        if (count + kc > kMaxLine) {
          // A full line drops the rest of its bytes up to the LF.
          kc = kMaxLine - count;
          kept = kc == 0 ? 0 : _pdep_u64((std::uint64_t{1} << kc) - 1, kept);
        }
        if (kc != 0) {
          _mm512_storeu_si512(packed + np, _mm512_maskz_compress_epi8(kept, Upper64(v)));
          np += kc;
          count += kc;
        }
        if (ends != 0) {
          i += static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
          line_end = true;
          break;
        }
        i += m;
      }
      bytes = static_cast<std::uint32_t>(bytes + i);
      in.Consume(i);
    }
    const unsigned char* line = packed + start;
    ++line_number;
    if (count != 0 && line[0] == '[') line_number = 0;
    if (count == 0)
      line_number = 0;
    else if (line[0] == 'N' && line[count - 1] == '=')
      --line_number;
    if (in.AtEnd() || line_number > kMaxCountedLines || bytes > kMaxHeaderLineBytes) break;
    if (np >= kSearchAt) {
      if (HoldsGramWide(packed, np, texts)) return TextSkim::kRefuted;
      np = 0;
    }
  }
  if (HoldsGramWide(packed, np, texts)) return TextSkim::kRefuted;
  out->line.Assign(std::string_view(reinterpret_cast<const char*>(packed + start), count));
  out->bytes = bytes;
  out->line_number = line_number;
  return TextSkim::kConfirmed;
}

#undef VARNOX_SKIM_TARGET
#endif

}  // namespace

TextSkim SkimScriptText(ScriptByteSource& source, const GramSet& texts, ScriptScan* out) {
#ifdef VARNOX_SCRIPT_SKIM_WIDE
  if (!HaveWideSkim()) return TextSkim::kNotSkimmed;
  // The scan's start: a type library is read from past its header; encoded
  // text and a request line take the scan's own first pass.
  char magic[4];
  std::size_t got = 0;
  for (int b; got < sizeof magic && (b = source.Next()) >= 0;) magic[got++] = static_cast<char>(b);
  const std::string_view start(magic, got);
  if (start == "#@~^" || start == "GET ") return TextSkim::kNotSkimmed;
  source.Seek(start == "MSFT" ? 1016 : 0);
  std::uint32_t counted = 0;
  const TextSkim skim = SkimLines(source, texts, &counted);
  if (skim != TextSkim::kConfirmed) return skim;
  out->file_size = source.Size();
  out->byte_count = static_cast<std::int32_t>(counted);
  return skim;
#else
  (void)source;
  (void)texts;
  (void)out;
  return TextSkim::kNotSkimmed;
#endif
}

}  // namespace varnox

namespace varnox {

TextSkim SkimIrcHeader(IrcInput& in, const GramSet& texts, IrcScanState* out) {
#ifdef VARNOX_SCRIPT_SKIM_WIDE
  if (!HaveWideSkim() || !in.CanRewind()) return TextSkim::kNotSkimmed;
  return SkimIrcLines(in, texts, out);
#else
  (void)in;
  (void)texts;
  (void)out;
  return TextSkim::kNotSkimmed;
#endif
}

}  // namespace varnox
