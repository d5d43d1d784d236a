#include "platform/paths.h"

namespace morvane {

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t FileNameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsFolderSeparator(path[i - 1])) return i;
  }
  // "Q:name": a name on drive Q:, relative to that drive's current folder.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

}  // namespace morvane
