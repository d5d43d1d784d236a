// Save paths on Windows: a backslash separates folders.
#include <gtest/gtest.h>

#include "core/export/export.h"

namespace morvane {
namespace {

TEST(SaveExtensionTest, ABackslashSeparatesFolders) {
  EXPECT_EQ(SaveExtension("dir\\.png"), "");  // a dot right after a separator
  EXPECT_EQ(SaveExtension("a.b\\out"), "");   // a separator after the dot
  EXPECT_EQ(SaveExtension("out\\v2.png"), "png");
}

}  // namespace
}  // namespace morvane
