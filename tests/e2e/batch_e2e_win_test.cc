// Runs over several inputs that only Windows has: its path forms, its
// wildcards, its device names and what it says about folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wide_win.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::ListDir;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The "path" of each JSON line, in the order of the lines.
std::vector<std::string> JsonPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out)) {
    const std::string key = "\"path\": \"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::size_t from = at + key.size();
    paths.push_back(line.substr(from, line.find('"', from) - from));
  }
  return paths;
}

class BatchWinEndToEnd : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(MORVANE_BINARY, args, {}, dir_.path()); }
  void MakeFolder(const std::string& name) { std::filesystem::create_directories(NativeFile(name)); }
  std::filesystem::path NativeFile(const std::string& name) const { return WideFromText(Full(name)); }
  // The full path of `name` in the test's folder, with backslashes.
  std::string Full(const std::string& name) const {
    std::string full = dir_.path();
    std::replace(full.begin(), full.end(), '/', '\\');
    return full + "\\" + name;
  }

  TempDir dir_;
};

// {path} of a drive path, of its \\?\ and \\.\ forms: each a file name of
// its own in the target folder, not a stream of a file named after the
// drive letter, and no "Invalid name".
TEST_F(BatchWinEndToEnd, EveryFormOfAPathGivesAFileNameOfItsOwn) {
  dir_.Write("k.dll", "some bytes to count");
  MakeFolder("out");
  const std::string full = Full("k.dll");
  ASSERT_EQ(full[1], ':') << full;
  std::vector<std::string> expected;
  for (const std::string& form : {full, "\\\\?\\" + full, "\\\\.\\" + full}) {
    SCOPED_TRACE(form);
    const ProcessResult result = Run({"-n", "-s", "out\\{path}.json", form});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string name = form;
    for (char& c : name) {
      if (c == '\\' || c == ':' || c == '?') c = '_';
    }
    expected.push_back(name + ".json");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(Full("out")), expected);
}

// The program expands wildcards itself, as cmd.exe leaves them to it; a
// pattern that matches nothing stays as it was given.
TEST_F(BatchWinEndToEnd, WildcardsAreExpanded) {
  dir_.Write("a1.bin", "first");
  dir_.Write("a2.bin", "second");
  dir_.Write("b.bin", "third");
  const ProcessResult result = Run({"-n", "-j", "a*.bin", "z*.bin"});
  EXPECT_EQ(result.exit_code, 1);
  std::vector<std::string> paths = JsonPaths(result.out);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a1.bin", "a2.bin"})) << result.out;
  const std::vector<std::string> err = Lines(result.err);
  ASSERT_EQ(err.size(), 1u) << result.err;
  EXPECT_EQ(err[0].rfind("morvane: z*.bin: can't open: ", 0), 0u) << err[0];
}

// An input named con.dll (made through the \\?\ form, which Windows allows)
// gives out2\con.dll.json, a name Windows hands to the console: the input
// fails with one line and nothing reaches the console or standard output.
TEST_F(BatchWinEndToEnd, ANameMadeFromAPatternNeverReachesADevice) {
  const std::string input = "\\\\?\\" + Full("con.dll");
  const HANDLE file = CreateFileW(WideFromText(input).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(file, "MZ", 2, &wrote, nullptr));
  CloseHandle(file);
  MakeFolder("out2");
  const ProcessResult result = Run({"-n", "-s", "out2\\{name}.json", input});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "morvane: " + input + ": can't write \"out2\\con.dll.json\": it names a device\n");
  EXPECT_EQ(ListDir(Full("out2")), std::vector<std::string>{});
  // Only the \\?\ form reaches the file again: the folder's own clean-up
  // would ask for the device.
  EXPECT_TRUE(::DeleteFileW(WideFromText(input).c_str()));
}

// A folder given as an input or standing at a save path is called a folder,
// not "access denied".
TEST_F(BatchWinEndToEnd, AFolderIsReportedAsAFolder) {
  MakeFolder("folder");
  dir_.Write("a.bin", "bytes");
  MakeFolder("out\\a.bin.json");
  ProcessResult result = Run({"-n", "-j", "folder", "a.bin"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: folder: can't open: Is a folder\n");
  EXPECT_EQ(JsonPaths(result.out), std::vector<std::string>{"a.bin"});

  result = Run({"-n", "-s", "out\\{name}.json", "a.bin"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "morvane: a.bin: can't write \"out\\a.bin.json\": Is a folder\n");
}

}  // namespace
}  // namespace morvane
