/*
 * Splits at '/' alone: "a/b" gives 2, "a/" gives 2, its length.
 */
#include "platform/paths.h"

namespace morvane {

bool IsFolderSeparator(char c) { return c == '/'; }

std::size_t FileNameStart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace morvane
