// End-to-end cases that only Windows has.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/wide_win.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

// A file that another program holds open without read sharing is reported,
// not drawn as zeros.
TEST(ExportEndToEnd, InputLockedByAnotherProgramIsReported) {
  TempDir dir;
  const std::string locked = dir.Write("locked", "secret");
  const HANDLE holder = CreateFileW(WideFromText(locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.png"), locked});
  CloseHandle(holder);
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "ERROR: Can't open file \"" + locked + "\"!\r\n\r\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
  EXPECT_FALSE(test::FileExists(dir.File("o.png")));
}

// Names outside ASCII reach the system intact, in the command line and in
// the files written.
TEST(ExportEndToEnd, NonAsciiPathsWork) {
  TempDir dir;
  const std::string input = dir.Write("d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC.bin", "some bytes");
  const std::string save = dir.File("\xD0\xB8\xD0\xB7.bmp");
  const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", save, input});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(test::FileExists(save));
}

}  // namespace
}  // namespace morvane
