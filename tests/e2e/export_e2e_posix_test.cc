// End-to-end cases that only POSIX systems have.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"
#include "tests/support/unprivileged_posix.h"

namespace morvane {
namespace {

using test::TempDir;

// A file that exists but cannot be read is reported, not drawn as zeros.
TEST(ExportEndToEnd, UnreadableInputIsReported) {
  TempDir dir;
  const std::string locked = dir.Write("locked", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Root reads every file: as root the program runs as nobody.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const auto run = test::RunUnprivileged(MORVANE_BINARY, {"-n", "-s", dir.File("o.png"), locked});
  if (!run) GTEST_SKIP() << "root reads every file, and setpriv is missing";
  const test::ProcessResult& r = *run;
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "ERROR: Can't open file \"" + locked + "\"!\r\n\r\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
  EXPECT_FALSE(test::FileExists(dir.File("o.png")));
}

// A backslash is part of a file name here, not a folder separator: the
// caption is the whole name, and a save path's extension and base are cut
// at its last dot whatever stands before it.
TEST(ExportEndToEnd, ABackslashIsPartOfAFileName) {
  TempDir dir;
  const std::string input = dir.Write("release\\v2.exe", test::SamplePe());
  auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string json = test::ReadFileBytes(dir.File("o.json"));
  EXPECT_NE(json.find("\"file\": \"release\\\\v2.exe\",\n"), std::string::npos) << json.substr(0, 80);
  EXPECT_NE(json.find("\"name\": \"release\\\\v2.exe\", "), std::string::npos);

  TempDir out;
  r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", out.File("shots\\.png"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(test::ListDir(out.path()),
            (std::vector<std::string>{"shots\\.Rest.png", "shots\\.png", "shots\\.sec01..text.png",
                                      "shots\\.sec02..rdata.png", "shots\\.sec03..data.png"}));
}

}  // namespace
}  // namespace morvane
