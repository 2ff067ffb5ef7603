// Every test runs as the program in the build directory would: the shipped
// signature files beside it are the ones the engines find.
#include <gtest/gtest.h>

#include "driver/run_state.h"

namespace varnox {
namespace {

class BuildDirectoryProgram : public ::testing::Environment {
 public:
  void SetUp() override { varnox::Run().ProgramPath = VARNOX_BUILD_DIR "/varnox"; }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BuildDirectoryProgram);

}  // namespace
}  // namespace varnox
