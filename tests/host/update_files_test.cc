// A held hand-over file is read from its start.
#include "host/update_files.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

TEST(HeldFileTest, ReadsFromTheStartWithinTheLimit) {
  test::TempDir dir;
  const std::string path = dir.Write("job.dat", "new\ninstalled\n");
  HeldFile held;
  ASSERT_TRUE(held.Hold(path));
  std::string text;
  ASSERT_TRUE(held.Read(&text, 3));
  EXPECT_EQ(text, "new");
  ASSERT_TRUE(held.Read(&text, 1000));
  EXPECT_EQ(text, "new\ninstalled\n");

  HeldFile nothing;
  EXPECT_FALSE(nothing.Hold(dir.File("missing.dat")));
  EXPECT_FALSE(nothing.Read(&text, 10));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace morvane
