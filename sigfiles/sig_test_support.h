// Helpers for the signature tests: a temporary directory per test (the shared
// TempDir), signature files written into it, and a signature set read from
// it alone.
#ifndef VARNOX_SIGFILES_SIG_TEST_SUPPORT_H_
#define VARNOX_SIGFILES_SIG_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sigfiles/sigdb.h"
#include "sigfiles/signame.h"
#include "sigfiles/signature_set.h"
#include "testing/test_support.h"

namespace varnox::testing_support {

inline std::string ReadAll(const std::string& path) { return varnox::testing::ReadFile(path); }

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string EncodedName(const std::string& name) {
  std::string line, error;
  EXPECT_TRUE(EncodeSigName(name, &line, &error)) << error;
  return line;
}

// A signature file: header, version, then key / encoded name pairs.
inline std::string SigFile(const std::vector<std::pair<std::string, std::string>>& records,
                           const std::string& version = std::string(kSigVersion)) {
  std::string text = "test signatures\n" + version + "\n";
  for (const auto& [key, name] : records) text += key + "\n" + EncodedName(name) + "\n";
  return text;
}

// The lookups of one file answered from a signature set, as the file
// scanner answers them: the first fatal result is kept, and every lookup
// after it gives no name.
class SetNames : public SignatureLookup {
 public:
  explicit SetNames(const SignatureSet& set) : set_(set) {}
  Str255 Name(std::string_view extension, std::string_view search_text, std::uint64_t size,
              std::uint16_t score, bool heuristics) override {
    if (fatal != SigFatal::kNone) return Str255();
    SigName found = set_.Lookup(extension, search_text, size, score, heuristics);
    fatal = found.fatal;
    return found.name;
  }
  SigFatal fatal = SigFatal::kNone;

 private:
  const SignatureSet& set_;
};

// A fresh directory per test. The program "lives" in it as dir/varnox: the
// signature set of Load() takes dir/varnox.<ext> first, then the files'
// own names in dir, and looks nowhere else.
class SigDirTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    temp_.Write(name, bytes);
    // Signature files others may write are refused, whatever the umask.
    ::chmod(Path(name).c_str(), 0644);
    return Path(name);
  }

  SignatureSet::Search Search() const { return {Path("varnox"), {dir_}}; }
  // Reads the directory's signature files into set_.
  SignatureSet::LoadResult Load() { return set_.Load(Search()); }

  varnox::testing::TempDir temp_;
  std::string dir_ = temp_.path();
  SignatureSet set_;
};

}  // namespace varnox::testing_support

#endif  // VARNOX_SIGFILES_SIG_TEST_SUPPORT_H_
