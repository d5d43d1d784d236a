/*
 * Checks how a message becomes log records, how the program name is derived and kept, and how a
 * run is ended. Log output is caught by a LogCapture, which stands in as the sink while it lives.
 * The exit shows up as a ProgramExit exception, so a test can catch it and go on to inspect the
 * state left behind. That state, the Diagnostics() record and the callstack, outlives a single
 * test, so the fixture resets both around each test that uses it.
 */
#include "diag/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/callstack.h"
#include "host/process.h"
#include "tests/diag/log_capture.h"

namespace morvane {
namespace {

using Lines = std::vector<std::string>;
using test::LogCapture;

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCallstack();
    ResetDiagnostics();
  }
  // Clears what a test planted, such as the cached name "kept" or the finalizers, before other
  // tests run in this process.
  void TearDown() override {
    ResetCallstack();
    ResetDiagnostics();
  }
};

// A line break ends a line rather than separating two: "trailing\n" is one record, while
// "\r\n\r\n" is two empty ones. The empty message still gives one empty record.
TEST(SplitMessageLinesTest, OneRecordPerLineWithoutLineBreaks) {
  const struct {
    std::string message;
    Lines lines;
  } cases[] = {
      {"Callstack underrun!", {"Callstack underrun!"}},
      {"first\nsecond\nthird", {"first", "second", "third"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},  // a blank line is one record whatever the line break
      {"a\r\rb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"trailing\n", {"trailing"}},
      {"\nleading", {"", "leading"}},
      {"", {""}},
      {std::string("bin\xff\x01ary"), {std::string("bin\xff\x01ary")}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitMessageLines(c.message), c.lines) << c.message;
}

TEST_F(ReportTest, LogEventWritesEachLineUnderTheProgramNameWithItsPriority) {
  LogCapture log;
  // One call is one captured write however many lines it has, so the three calls here give three
  // writes, the first with three lines.
  LogError("one\ntwo\nthree");
  LogEvent(kEventLogWarningType, "careful");
  LogEvent(kEventLogInformationType, "note");
  ASSERT_EQ(log.writes().size(), 3u);
  EXPECT_EQ(log.writes()[0].identity, "report_test_binary");
  EXPECT_EQ(log.writes()[0].type, kEventLogErrorType);
  EXPECT_EQ(log.writes()[0].lines, (Lines{"one", "two", "three"}));
  EXPECT_EQ(log.writes()[1].type, kEventLogWarningType);
  EXPECT_EQ(log.writes()[2].type, kEventLogInformationType);
  EXPECT_EQ(CallstackDepth(), 0);  // logging is not tracked
}

TEST_F(ReportTest, ProgramNameIsWorkedOutOnceAndKept) {
  EXPECT_EQ(Diagnostics().CachedProgramName, "");
  EXPECT_EQ(GetProgramName(), "report_test_binary");
  EXPECT_EQ(Diagnostics().CachedProgramName, "report_test_binary");
  // Later calls use the kept name, not the executable's path.
  Diagnostics().CachedProgramName = "kept";
  EXPECT_EQ(GetProgramName(), "kept");
}

TEST(ProgramNameFromPathTest, DropsDirectoryAndLastExtension) {
  EXPECT_EQ(ProgramNameFromPath("/usr/bin/morvane"), "morvane");
  EXPECT_EQ(ProgramNameFromPath("C:/Tools/morvane.exe"), "morvane");
  EXPECT_EQ(ProgramNameFromPath("/opt/m.v2/morvane.1.exe"), "morvane.1");
  EXPECT_EQ(ProgramNameFromPath("morvane"), "morvane");
  EXPECT_EQ(ProgramNameFromPath(""), "");
}

// Lets the finalizers record their order without capturing anything. The vector is static and
// keeps its contents, so a test clears it before use.
std::vector<int>& CallOrder() {
  static std::vector<int> order;
  return order;
}

TEST_F(ReportTest, EndProgramRunsFinalizersInOrderThenEndsWithTheCode) {
  CallOrder().clear();
  Diagnostics().Finalizers = {[] { CallOrder().push_back(1); }, [] { CallOrder().push_back(2); },
                              [] { CallOrder().push_back(3); }};
  // Stays -1 if EndProgram returns without throwing, which fails the check below.
  int code = -1;
  try {
    EndProgram(2);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Diagnostics().ExitCode, 2);
  EXPECT_EQ(CallOrder(), (std::vector<int>{1, 2, 3}));
  // Its entry stays: the run ends here.
  EXPECT_EQ(CallstackDepth(), 1);
  EXPECT_EQ(CallstackEntryName(0), "EndProgram");
}

TEST_F(ReportTest, EndProgramWithNoFinalizersEndsAtOnceWithCodeZero) {
  int code = -1;
  try {
    EndProgram(0);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Diagnostics().ExitCode, 0);
}

}  // namespace
}  // namespace morvane
