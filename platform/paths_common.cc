// The parts of the paths facility that are the same on every platform.
#include "platform/paths.h"

namespace morvane {

std::string LastPathComponent(const std::string& path) { return path.substr(FileNameStart(path)); }

}  // namespace morvane
