// Paths on Windows: both '\' and '/' separate folders.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(LastPathComponentTest, BackslashAndSlashSeparateFolders) {
  const struct {
    const char* path;
    const char* last;
  } cases[] = {
      {"C:\\Tools\\morvane.exe", "morvane.exe"},
      {"release\\v2.exe", "v2.exe"},
      {"C:/data\\a/b\\c.exe", "c.exe"},
      {"C:\\data\\a\\b/c", "c"},
      {"dir\\", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(LastPathComponent(c.path), c.last) << c.path;
}

}  // namespace
}  // namespace morvane
