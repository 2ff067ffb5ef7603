// Arbitrary bytes through the IRC/batch scanner: header search, every line
// rule and the decision at the end, with a lookup that never leaves memory.
#include <cstddef>
#include <cstdint>

#include "script/irc_scanner.h"

namespace {

class NoSignature : public varnox::SignatureLookup {
 public:
  varnox::Str255 Name(std::string_view, std::string_view, std::uint64_t, std::uint16_t,
                      bool) override {
    return varnox::Str255();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnox::IrcInput in(data, size);
  varnox::IrcScanState end = varnox::ScanIrcInput(in);
  NoSignature none;
  varnox::Str255 verdict = varnox::IrcVerdict(end, none);
  // Rule names and tags are printable text.
  for (std::size_t i = 0; i < verdict.size(); ++i)
    if (verdict.at(i) < 33 || verdict.at(i) > 127) __builtin_trap();
  return 0;
}
