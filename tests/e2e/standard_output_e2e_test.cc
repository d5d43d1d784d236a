// Runs the built program with -j and watches its standard output as a
// pipe: every line reaches the reader when it is made, a reader that
// leaves ends the run by the program's own rule, and the numbers are the
// same doubles whichever build prints them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::Filler;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

std::size_t LineCount(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

// 1183 bytes of one value and 2913 of another: -(p log2 p + q log2 q) with
// p = 1183/4096 is where the C libraries of the two builds disagreed in the
// last bit (glibc's log2(1183/4096) is rounded the wrong way). The value
// printed is the correctly rounded sum, in both builds.
TEST(StandardOutputEndToEnd, TheEntropyIsTheSameDoubleInEveryBuild) {
  TempDir dir;
  dir.Write("two.bin", std::string(1183, 'A') + std::string(2913, 'B'));
  const ProcessResult result = RunProcess(MORVANE_BINARY, {"-n", "-j", "two.bin"}, {}, dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("\"entropy\": 0.8671899473772449, "), std::string::npos) << result.out;
}

// A small input, then one that takes a while to count and hash: the small
// one's line is at the reader's end while the run still goes on. (Both
// lines together are shorter than a C runtime's buffer, so a buffered
// stream would hand them over only at the end.)
TEST(StandardOutputEndToEnd, EachLineReachesAPipeWhenItIsMade) {
  TempDir dir;
  dir.Write("small.bin", Filler(1000, 1));
  dir.Write("big.bin", Filler(std::size_t{64} << 20, 2));
  bool seen = false;
  bool running_when_seen = false;
  const ProcessResult result = RunProcess(
      MORVANE_BINARY, {"-n", "-j", "small.bin", "big.bin"}, {}, dir.path(), [&](const std::string& out, bool running) {
        if (!seen && out.find('\n') != std::string::npos) {
          seen = true;
          running_when_seen = running;
        }
        return true;
      });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(LineCount(result.out), 2u);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(running_when_seen) << "the first line came only when the run had ended";
}

// The reader leaves before the first line: the run ends at that first
// write with one line on standard error and exit code 1, and writes
// nothing more, not even the files of -s.
TEST(StandardOutputEndToEnd, TheRunStopsAtTheFirstFailedWriteToStandardOutput) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("out"));
  std::vector<std::string> args{"-n", "-j", "-s", "out/{name}.json"};
  // The reading end is closed right after the program starts; a first
  // input that takes a while to count (and digest) keeps the program from
  // having written before that even when this process waits for a CPU.
  for (unsigned i = 0; i < 12; ++i) {
    const std::string name = "in" + std::to_string(i) + ".bin";
    dir.Write(name, Filler(i == 0 ? std::size_t{16} << 20 : 3000 + i, i + 3));
    args.push_back(name);
  }
  const ProcessResult result =
      RunProcess(MORVANE_BINARY, args, {}, dir.path(), [](const std::string&, bool) { return false; });
  EXPECT_EQ(result.exit_code, 1);
  const std::string prefix = "morvane: can't write to standard output: ";
  EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  EXPECT_GT(result.err.size(), prefix.size() + 1) << "no reason given";
  EXPECT_EQ(LineCount(result.err), 1u) << result.err;
  EXPECT_EQ(test::ListDir(dir.File("out")), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvane
