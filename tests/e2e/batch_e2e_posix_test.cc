// Several inputs in one run, where POSIX file modes and symbolic links
// make the cases: an input that may not be read, and two save paths that
// are different names for one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "tests/support/test_util.h"
#include "tests/support/unprivileged_posix.h"

namespace morvane {
namespace {

using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

TEST(BatchEndToEndPosix, AnUnreadableInputIsOneLineWithTheSystemsReason) {
  TempDir dir;
  const std::string a = dir.Write("a.bin", "aaaa");
  const std::string locked = dir.Write("locked.bin", "secret");
  const std::string b = dir.Write("b.bin", "bbbb");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // As root the program runs as nobody, who may read the folder and the
  // two other inputs.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(a.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(b.c_str(), 0644), 0);
  const std::optional<ProcessResult> run =
      test::RunUnprivileged(MORVANE_BINARY, {"-n", "-j", "a.bin", "locked.bin", "b.bin"}, dir.path());
  if (!run) GTEST_SKIP() << "root reads every file, and setpriv is missing";
  const ProcessResult& result = *run;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: locked.bin: can't open: " + SystemErrorText(EACCES) + "\n");
  // The two others' lines, in order.
  const std::size_t first_end = result.out.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  const std::string first = result.out.substr(0, first_end);
  const std::string second = result.out.substr(first_end + 1);
  EXPECT_NE(first.find("\"path\": \"a.bin\""), std::string::npos) << first;
  EXPECT_NE(second.find("\"path\": \"b.bin\""), std::string::npos) << second;
  EXPECT_EQ(second.find('\n'), second.size() - 1);
}

// out/b is a link to out/a: the save paths "out/a/r.json" and "out/b/r.json"
// differ as text but name one file, which the first input wrote.
TEST(BatchEndToEndPosix, ASavePathThatReachesAFileTheRunWroteByAnotherNameFails) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("out/a").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("a", dir.File("out/b").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("one").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("two").c_str(), 0755), 0);
  dir.Write("one/a", "first");
  dir.Write("two/b", "second");
  const ProcessResult result =
      RunProcess(MORVANE_BINARY, {"-n", "-s", "out/{name}/r.json", "one/a", "two/b"}, {}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: two/b: can't write \"out/b/r.json\": an earlier input of this run wrote that file\n");
  EXPECT_NE(test::ReadFileBytes(dir.File("out/a/r.json")).find("\"path\": \"one/a\""), std::string::npos);
}

// A name that holds a line feed or a terminal's escape character is shown
// as one line that can be read back, so it can neither forge a second line
// nor steer the terminal.
TEST(BatchEndToEndPosix, ANameWithControlCharactersIsOneLine) {
  TempDir dir;
  dir.Write("a.bin", "aaaa");
  const std::string forged = "x\nmorvane: a.bin: can't open: " + SystemErrorText(EACCES);
  ProcessResult result = RunProcess(MORVANE_BINARY, {"-n", "-j", forged, "a.bin"}, {}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: x\\x0amorvane: a.bin: can't open: " + SystemErrorText(EACCES) +
                            ": can't open: " + SystemErrorText(ENOENT) + "\n");
  // The single-file form keeps its message, with the name on one line.
  result = RunProcess(MORVANE_BINARY, {"-n", "-s", "o.png", "in\x1b[2J\rx.bin"}, {}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  const std::string message = "ERROR: Can't open file \"in\\x1b[2J\\x0dx.bin\"!\r\n\r\n";
  ASSERT_GE(result.out.size(), message.size());
  EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message);
}

// "bad\xff\xfe.exe" is not UTF-8 and reads as Windows-1252, which gives
// the same text as the UTF-8 name "bad\u00ff\u00fe.exe": the exact bytes of the
// first tell the two lines apart, and the second, a UTF-8 name, has none.
TEST(BatchEndToEndPosix, ANameThatIsNotUtf8CarriesItsExactBytes) {
  TempDir dir;
  dir.Write("bad\xff\xfe.exe", "one");
  dir.Write("bad\xc3\xbf\xc3\xbe.exe", "two");
  const ProcessResult result =
      RunProcess(MORVANE_BINARY, {"-n", "-j", "bad\xff\xfe.exe", "bad\xc3\xbf\xc3\xbe.exe"}, {}, dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::size_t end = result.out.find('\n');
  ASSERT_NE(end, std::string::npos);
  const auto first = nlohmann::ordered_json::parse(result.out.substr(0, end));
  const auto second = nlohmann::ordered_json::parse(result.out.substr(end + 1));
  EXPECT_EQ(first["path"], second["path"]);
  EXPECT_EQ(first["path"], "bad\xc3\xbf\xc3\xbe.exe");
  EXPECT_EQ(first["path_bytes"], "626164fffe2e657865");
  EXPECT_FALSE(second.contains("path_bytes"));
  // Right after "path", so a reader that knows the keys in order finds it
  // there.
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  const auto path = std::find(keys.begin(), keys.end(), "path");
  ASSERT_NE(path, keys.end());
  ASSERT_NE(path + 1, keys.end());
  EXPECT_EQ(*(path + 1), "path_bytes");
}

}  // namespace
}  // namespace morvane
