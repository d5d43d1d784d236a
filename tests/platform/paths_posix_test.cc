// Paths on POSIX: only '/' separates folders; a backslash is part of a name.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(LastPathComponentTest, OnlyASlashSeparatesFolders) {
  const struct {
    const char* path;
    const char* last;
  } cases[] = {
      {"/usr/bin/morvane", "morvane"},
      {"release\\v2.exe", "release\\v2.exe"},
      {"/data/a\\b/c\\d.exe", "c\\d.exe"},
      {"dir/", ""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LastPathComponent(c.path), c.last) << c.path;
}

}  // namespace
}  // namespace morvane
