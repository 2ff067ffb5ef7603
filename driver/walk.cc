// Placeholder until the directory walk lands.
#include "driver/walk.h"

namespace varnox {

void ScanTree(const std::string&) {}
void ScanMask(const std::string&) {}
void ScanListFile(const std::string&) {}

}  // namespace varnox
