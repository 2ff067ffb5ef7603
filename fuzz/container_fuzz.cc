// Arbitrary bytes as a file that may be a container: recognised, then read from memory with small limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "container/read/container_reader.h"
#include "container/recognise.h"

namespace {

// Touches every byte handed over so that a bad span shows under the
// sanitizers; checks the limits hold.
class CheckingVisitor : public varnox::container::MemberVisitor {
 public:
  explicit CheckingVisitor(const varnox::container::Limits& limits) : limits_(limits) {}
  bool Member(std::string_view, const varnox::container::MemberBytes& bytes) override {
    if (bytes.size > limits_.max_member_bytes) std::abort();
    if (bytes.data) {
      for (std::uint64_t i = 0; i < bytes.size; ++i) sum_ += bytes.data[i];
    }
    return true;
  }
  void NotExamined(std::string_view, std::string_view reason) override {
    if (reason.empty()) std::abort();
  }

 private:
  const varnox::container::Limits& limits_;
  unsigned sum_ = 0;
};

varnox::container::Limits SmallLimits() {
  varnox::container::Limits l;
  l.max_depth = 4;
  l.max_member_bytes = 1 << 20;
  l.max_total_bytes = 4 << 20;
  l.max_members = 200;
  l.ratio_check_bytes = 64 << 10;
  l.in_memory_bytes = 256 << 10;
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static varnox::container::ContainerReader reader(SmallLimits());
  varnox::container::ContainerKind kind = varnox::container::RecogniseBytes(data, size);
  CheckingVisitor visitor(reader.limits());
  reader.Read(std::span<const std::uint8_t>(data, size), kind, visitor);
  // The head alone, as the scanner sees it, must agree with the whole
  // bytes except for the image kind found only further in.
  varnox::container::ContainerKind head = varnox::container::Recognise(data, size < 16384 ? size : 16384);
  if (head != kind && kind != varnox::container::ContainerKind::kIso9660) std::abort();
  return 0;
}
