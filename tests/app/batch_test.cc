// The record of what a run over several inputs has written: a later input
// must find a file by the name it was written under and by any other name
// that reaches the same file.
#include "app/batch.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

// Asks `files` about `path` as the run does: with the identity of what
// stands there now.
bool Holds(const WrittenFiles& files, const std::string& path) { return files.Holds(path, PathIdentity(path)); }

TEST(WrittenFilesTest, FindsAWrittenFileByItsNameAndByAnotherSpelling) {
  test::TempDir dir;
  const std::string written = dir.Write("out.json", "{}");
  const std::string other = dir.Write("other.json", "{}");
  WrittenFiles files;
  EXPECT_FALSE(Holds(files, written));
  files.Add(written);
  EXPECT_TRUE(Holds(files, written));
  // The same file by another name: only its identity tells.
  EXPECT_TRUE(Holds(files, dir.path() + "/./out.json"));
  EXPECT_FALSE(Holds(files, other));
  // A name that names nothing yet is not a file the run wrote.
  EXPECT_FALSE(Holds(files, dir.File("new.json")));
}

TEST(WrittenFilesTest, KeepsTheNameWhenTheFileIsGone) {
  test::TempDir dir;
  const std::string written = dir.Write("out.json", "{}");
  WrittenFiles files;
  files.Add(written);
  // Removed and made again by someone else: a new file, but still the name
  // this run wrote to.
  ASSERT_TRUE(DeleteFile(written));
  dir.Write("out.json", "[]");
  EXPECT_TRUE(Holds(files, written));
}

}  // namespace
}  // namespace morvane
