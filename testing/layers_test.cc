// The layering of the source tree: every include of a layer's own sources
// names a folder of that layer or of one below it, as the build's layer
// list in CMakeLists.txt says; tests may also use the shared test support.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

struct Layer {
  std::vector<std::string> folders;  // its own, as "trojan" or "trojan/table"
  std::set<std::string> visible;     // folders its sources may include
};

// The layers as the build declares them: varnox_layer(NAME FOLDERS ... BELOW ... LIBS ...).
std::map<std::string, Layer> ReadLayers(const std::string& cmake_text) {
  std::map<std::string, Layer> layers;
  std::regex call(
      R"(\nvarnox_layer\(([a-z_]+)\s+FOLDERS\s+([^)]*?)(?:\s+BELOW\s+([^)]*?))?(?:\s+LIBS\s+[^)]*)?\))");
  for (std::sregex_iterator it(cmake_text.begin(), cmake_text.end(), call), end; it != end; ++it) {
    Layer layer;
    std::istringstream folders((*it)[2].str());
    for (std::string f; folders >> f;) {
      layer.folders.push_back(f);
      layer.visible.insert(f);
    }
    std::istringstream below((*it)[3].str());
    for (std::string b; below >> b;) {
      auto found = layers.find(b);
      if (found == layers.end()) {
        ADD_FAILURE() << "layer " << (*it)[1] << " is above " << b << ", which is not declared before it";
        continue;
      }
      layer.visible.insert(found->second.visible.begin(), found->second.visible.end());
    }
    layers[(*it)[1].str()] = layer;
  }
  return layers;
}

bool IsTestFile(const std::string& name) {
  return name.ends_with("_test.cc") || name.find("test_support") != std::string::npos;
}

// Every include in the tree at root that climbs out of its layer: one line
// each, "file: include".
std::vector<std::string> WrongIncludes(const std::string& root) {
  std::vector<std::string> wrong;
  std::string cmake_text = testing::ReadFile(root + "/CMakeLists.txt");
  std::map<std::string, Layer> layers = ReadLayers(cmake_text);
  if (layers.empty()) return {"CMakeLists.txt: no varnox_layer() declarations"};
  // An include belongs to the deepest declared folder that holds it
  // ("container/read/x.h" to container/read, not to container); one under
  // no declared folder, to its top folder ("testing", "tools").
  std::set<std::string> declared;
  for (const auto& [name, layer] : layers) declared.insert(layer.folders.begin(), layer.folders.end());
  auto owner = [&declared](const std::string& path) {
    std::string dir = path.substr(0, path.rfind('/'));
    for (;;) {
      if (declared.count(dir) != 0) return dir;
      std::size_t slash = dir.rfind('/');
      if (slash == std::string::npos) return dir;
      dir.resize(slash);
    }
  };
  std::regex include(R"re(^\s*#\s*include\s*"([^"]+/[^"/]+)")re");
  for (const auto& [name, layer] : layers) {
    for (const std::string& folder : layer.folders) {
      if (!fs::is_directory(root + "/" + folder)) continue;
      for (const auto& entry : fs::directory_iterator(root + "/" + folder)) {
        std::string file = entry.path().filename().string();
        if (!entry.is_regular_file() || !(file.ends_with(".cc") || file.ends_with(".h") || file.ends_with(".def"))) continue;
        std::ifstream in(entry.path());
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
          if (!std::regex_search(line, m, include)) continue;
          std::string folder_of_include = owner(m[1].str());
          if (layer.visible.count(folder_of_include) != 0) continue;
          if (IsTestFile(file) && folder_of_include == "testing") continue;
          wrong.push_back(folder + "/" + file + ": " + m[0].str());
        }
      }
    }
  }
  return wrong;
}

TEST(Layers, NoIncludeClimbsOutOfItsLayer) {
  std::vector<std::string> wrong = WrongIncludes(VARNOX_SOURCE_DIR);
  std::string all;
  for (const std::string& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << all;
}

TEST(Layers, TheCheckFindsAnIncludeThatClimbsBackUp) {
  testing::TempDir dir;
  dir.Write("CMakeLists.txt",
            "\nvarnox_layer(low FOLDERS low LIBS Some::Lib)\nvarnox_layer(mid FOLDERS mid mid/sub BELOW low\n  LIBS Other::Lib)\n"
            "varnox_layer(high FOLDERS high BELOW mid)\n"
            "varnox_layer(inner FOLDERS mid/inner BELOW high)\n");
  dir.Mkdir("low");
  dir.Mkdir("mid");
  dir.Mkdir("mid/sub");
  dir.Mkdir("high");
  dir.Mkdir("mid/inner");
  dir.Write("mid/inner/f.h", "#include \"high/d.h\"\n#include \"mid/c.h\"\n");
  dir.Write("high/g.cc", "#include \"mid/inner/f.h\"\n");  // a deeper folder of a higher layer
  dir.Write("low/a.h", "#include \"low/b.h\"\n#include <vector>\n");
  dir.Write("low/b.cc", "#include \"mid/c.h\"\n");               // climbs up
  dir.Write("low/b_test.cc", "#include \"testing/x.h\"\n#include \"high/d.h\"\n");
  dir.Write("mid/sub/c.h", "  #  include \"low/a.h\"\n#include \"high/d.h\"\n");  // climbs up
  dir.Write("high/d.cc", "#include \"low/a.h\"\n#include \"mid/sub/c.h\"\n#include \"mid/c.h\"\n");
  dir.Write("high/e.cc", "#include \"testing/x.h\"\n");  // test support only in tests
  std::vector<std::string> wrong = WrongIncludes(dir.path());
  std::set<std::string> got(wrong.begin(), wrong.end());
  EXPECT_EQ(got, (std::set<std::string>{
                     "low/b.cc: #include \"mid/c.h\"",
                     "low/b_test.cc: #include \"high/d.h\"",
                     "mid/sub/c.h: #include \"high/d.h\"",
                     "high/e.cc: #include \"testing/x.h\"",
                     "high/g.cc: #include \"mid/inner/f.h\"",
                 }));
}

}  // namespace
}  // namespace varnox
