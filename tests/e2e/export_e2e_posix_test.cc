// End-to-end cases that only POSIX systems have.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

// A file that exists but cannot be read is reported, not drawn as zeros.
TEST(ExportEndToEnd, UnreadableInputIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string locked = dir.Write("locked", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.png"), locked});
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "ERROR: Can't open file \"" + locked + "\"!\r\n\r\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
  EXPECT_FALSE(test::FileExists(dir.File("o.png")));
}

}  // namespace
}  // namespace morvane
