// Save paths on POSIX: a backslash is part of a file name.
#include <gtest/gtest.h>

#include "core/export/export.h"

namespace morvane {
namespace {

TEST(SaveExtensionTest, ABackslashIsPartOfTheName) {
  EXPECT_EQ(SaveExtension("dir\\.png"), "png");
  EXPECT_EQ(SaveExtension("a.b\\out"), "b\\out");
  EXPECT_EQ(SaveExtension("out\\v2.png"), "png");
}

}  // namespace
}  // namespace morvane
