#include "platform/paths.h"

#include <initializer_list>

namespace morvane {

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

bool MayStandInFileName(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return false;
  for (const char forbidden : {'/', '\\', ':', '?', '*', '"', '<', '>', '|'}) {
    if (c == forbidden) return false;
  }
  return true;
}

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
