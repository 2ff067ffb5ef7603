// Test helpers for the entry-code detectors: a sample made of crafted bytes
// placed at offsets, and a scan of a crafted file by the built program.
#ifndef VARNOX_DOS_KIT_TEST_SUPPORT_H_
#define VARNOX_DOS_KIT_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/sample.h"
#include "driver/scan_test_support.h"
#include "driver/test_support.h"

namespace varnox::testing {

// Bytes written as hexadecimal pairs ("E8 00 00 5D"), placed at an offset.
struct Placed {
  std::int64_t at;
  std::string_view hex;
};

inline std::vector<std::uint8_t> HexBytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A sample that holds only the placed bytes; every other byte is zero.
inline void PlaceSample(const std::vector<Placed>& parts) {
  ClearSample();
  for (const Placed& p : parts) {
    std::vector<std::uint8_t> bytes = HexBytes(p.hex);
    for (std::size_t i = 0; i < bytes.size(); ++i) EntrySample[p.at + i] = bytes[i];
  }
}

// The file's bytes from the placed parts, zero-filled to size.
inline std::string FileBytes(const std::vector<Placed>& parts, std::size_t size) {
  std::string file(size, '\0');
  for (const Placed& p : parts) {
    std::vector<std::uint8_t> bytes = HexBytes(p.hex);
    for (std::size_t i = 0; i < bytes.size(); ++i) file[p.at + i] = static_cast<char>(bytes[i]);
  }
  return file;
}

// Runs the program on one file with -file= (and -heur when asked) and
// returns the verdict its log gives that file, empty when it names nothing.
inline std::string ProgramVerdict(const TempDir& dir, const std::string& name,
                                  const std::string& bytes, bool heuristics) {
  std::string path = dir.Write(name, bytes);
  std::string log = dir / "scan.log";
  std::remove(log.c_str());
  RunOptions o = ScanRunOptions(dir);
  o.program = "/usr/bin/timeout";
  std::vector<std::string> args = {"20", VARNOX_BINARY, "-file=" + path, "-stdout",
                                    "-log=" + log};
  if (heuristics) args.push_back("-heur");
  Run(args, o);
  std::string text = ReadFile(log);
  std::string key = path + "\t";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find('\n', at) - at);
}

}  // namespace varnox::testing

#endif  // VARNOX_DOS_KIT_TEST_SUPPORT_H_
