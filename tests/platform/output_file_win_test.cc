// Export files on Windows: written whole through a temporary file and a
// rename, never over the input however its name is spelt, and failures
// leave the target and the folder as they were.
#include "platform/output_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files_win.h"
#include "platform/wide_win.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::IdentityOf;
using test::ListDir;
using test::ReadFileBytes;
using test::TempDir;

// `path` with every '/' turned into '\\' and its letters upper-cased: the
// same file to Windows.
std::string Respelt(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return path;
}

constexpr OutputTarget kTargets[] = {OutputTarget::kNamedByUser, OutputTarget::kDerived};

TEST(OutputFileWinTest, NewAndExistingFilesAreReplacedWhole) {
  for (const OutputTarget target : kTargets) {
    TempDir dir;
    const std::string fresh = dir.File("fresh.png");
    ASSERT_EQ(WriteOutputFile(fresh, "new bytes", target, {}), WriteOutcome::kWritten);
    EXPECT_EQ(ReadFileBytes(fresh), "new bytes");
    const std::string old = dir.Write("old.png", std::string(5000, 'x'));
    ASSERT_EQ(WriteOutputFile(old, "new bytes", target, {}), WriteOutcome::kWritten);
    EXPECT_EQ(ReadFileBytes(old), "new bytes");
    // No temporary file is left behind.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"fresh.png", "old.png"}));
  }
}

TEST(OutputFileWinTest, TheInputIsNeverWrittenWhateverItsSpelling) {
  TempDir dir;
  const std::string input = dir.Write("in.exe", "MZ original");
  const FileIdentity identity = IdentityOf(input);
  ASSERT_TRUE(identity.known);
  for (const OutputTarget target : kTargets) {
    for (const std::string& name : {input, Respelt(input)}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(WriteOutputFile(name, "new bytes", target, identity), WriteOutcome::kIsInput);
    }
  }
  EXPECT_EQ(ReadFileBytes(input), "MZ original");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in.exe"});
  // Another file is not the input.
  const std::string other = dir.Write("other.png", "old");
  EXPECT_EQ(WriteOutputFile(other, "new bytes", OutputTarget::kDerived, identity), WriteOutcome::kWritten);
}

TEST(OutputFileWinTest, FailuresLeaveTheTargetAndTheFolderAsTheyWereAndSayWhy) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(WideFromText(dir.File("folder.png")).c_str(), nullptr));
  const std::string locked = dir.Write("locked.png", "keep");
  ASSERT_TRUE(SetFileAttributesW(WideFromText(locked).c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir.File("folder.png"), kIsFolderError},
      {locked, ERROR_ACCESS_DENIED},
      {dir.File("missing/out.png"), ERROR_PATH_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
  };
  for (const OutputTarget target : kTargets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      int error = -1;
      EXPECT_EQ(WriteOutputFile(c.path, "x", target, {}, &error), WriteOutcome::kFailed);
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(ReadFileBytes(locked), "keep");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"folder.png", "locked.png"}));
  SetFileAttributesW(WideFromText(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace morvane
