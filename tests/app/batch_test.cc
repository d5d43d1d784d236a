// The record of what a run over several inputs has written: a later input
// must find a file by the name it was written under and by any other name
// that reaches the same file.
#include "app/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace morvane {
namespace {

TEST(CountThreadsPerInputTest, ThreadsNeverMultiplyBeyondTheWorkers) {
  const struct {
    std::size_t inputs;
    unsigned workers;
    unsigned want;
  } cases[] = {
      {694, 16, 1},  // every worker busy: each analysis counts on its own thread
      {16, 16, 1},
      {2, 16, 8},    // two large inputs share the machine
      {3, 16, 5},
      {1, 16, 16},
      {5, 1, 1},
      {1, 1, 1},
      {0, 8, 1},
  };
  for (const auto& c : cases) {
    const unsigned threads = CountThreadsPerInput(c.inputs, c.workers);
    EXPECT_EQ(threads, c.want) << c.inputs << " inputs, " << c.workers << " workers";
    EXPECT_LE(threads * std::min<std::size_t>(c.inputs, c.workers), std::max(c.workers, 1u));
  }
}

}  // namespace
}  // namespace morvane
