#include "diag/callstack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "diag/report.h"
#include "host/process.h"
#include "tests/diag/log_capture.h"

namespace morvane {
namespace {

using test::LogCapture;

class CallstackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCallstack();
    ResetDiagnostics();
  }
  void TearDown() override { ResetCallstack(); }
};

// Runs `body` and returns the exit code it ended the run with, or -1.
template <typename Body>
int ExitCodeOf(Body body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

void ExpectOneUnderrunRecord(const LogCapture& log) {
  ASSERT_EQ(log.writes().size(), 1u);
  EXPECT_EQ(log.writes()[0].identity, "diag_test");
  EXPECT_EQ(log.writes()[0].type, kEventLogErrorType);
  EXPECT_EQ(log.writes()[0].lines, std::vector<std::string>{"Callstack underrun!"});
}

TEST_F(CallstackTest, EntriesAreFixedSlotsWithNamesCutTo48Bytes) {
  const std::string long_name(60, 'x');
  TraceCallstack(long_name);
  TraceCallstack(" ");  // a blank is a name, not a pop
  TraceCallstack("B");
  EXPECT_EQ(CallstackDepth(), 3);
  EXPECT_EQ(CallstackEntryName(0), std::string(48, 'x'));
  EXPECT_EQ(CallstackEntryName(1), " ");
  EXPECT_EQ(CallstackEntryName(2), "B");

  TraceCallstack("");
  EXPECT_EQ(CallstackDepth(), 2);
  EXPECT_EQ(CallstackEntryName(2), "");  // popped entries are gone
  TraceCallstack("C");
  EXPECT_EQ(CallstackEntryName(2), "C");
  TraceCallstack("");
  TraceCallstack("");
  TraceCallstack("");
  EXPECT_EQ(CallstackDepth(), 0);
}

TEST_F(CallstackTest, ThousandEntriesFillTheBufferAndDeeperPushesStayBalanced) {
  for (int i = 0; i < 1000; ++i) {
    std::string name = "N";
    name += std::to_string(i);
    TraceCallstack(name);
  }
  EXPECT_EQ(CallstackDepth(), 1000);
  EXPECT_EQ(CallstackEntryName(999), "N999");

  // Past the buffer: counted, not stored, and nothing is written out of
  // bounds (the sanitizer build watches this).
  for (int i = 0; i < 50; ++i) TraceCallstack("deep");
  EXPECT_EQ(CallstackDepth(), 1050);
  EXPECT_EQ(CallstackEntryName(1000), "");

  LogCapture log;
  for (int i = 0; i < 51; ++i) TraceCallstack("");
  EXPECT_EQ(CallstackDepth(), 999);
  EXPECT_EQ(CallstackEntryName(998), "N998");
  EXPECT_TRUE(log.writes().empty());
}

TEST_F(CallstackTest, PopOnEmptyStackLogsUnderrunAndEndsWithCodeOne) {
  LogCapture log;
  TraceCallstack("A");
  TraceCallstack("");
  EXPECT_EQ(ExitCodeOf([] { TraceCallstack(""); }), 1);
  ExpectOneUnderrunRecord(log);
  EXPECT_EQ(Diagnostics().ExitCode, 1);
  // The depth did not go below 0; the only entry is the exit's own.
  EXPECT_EQ(CallstackDepth(), 1);
  EXPECT_EQ(CallstackEntryName(0), "EndProgram");
}

TEST_F(CallstackTest, EachThreadHasItsOwnStackAndAFirstPopIsAnUnderrun) {
  LogCapture log;
  TraceCallstack("main");
  int code = -1;
  std::int64_t depth_after = -1;
  std::thread worker([&] {
    code = ExitCodeOf([] { TraceCallstack(""); });
    depth_after = CallstackDepth();
  });
  worker.join();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(depth_after, 1);  // "EndProgram" on the worker's own stack
  ExpectOneUnderrunRecord(log);
  EXPECT_EQ(CallstackDepth(), 1);
  EXPECT_EQ(CallstackEntryName(0), "main");
}

TEST_F(CallstackTest, TracedScopePopsOnReturnAndOnException) {
  {
    TracedScope scope("Outer");
    EXPECT_EQ(CallstackDepth(), 1);
    EXPECT_EQ(CallstackEntryName(0), "Outer");
  }
  EXPECT_EQ(CallstackDepth(), 0);
  EXPECT_EQ(ExitCodeOf([] {
              TracedScope scope("Thrower");
              EndProcess(7);
            }),
            7);
  EXPECT_EQ(CallstackDepth(), 0);
}

TEST_F(CallstackTest, TracedScopeOverEmptiedStackReportsUnderrun) {
  // Leaving normally: the scope's pop is an underrun like any other.
  {
    LogCapture log;
    EXPECT_EQ(ExitCodeOf([] {
                TracedScope scope("Victim");
                ResetCallstack();
              }),
              1);
    ExpectOneUnderrunRecord(log);
  }
  // Left by an exit already under way: the underrun is logged and that exit
  // goes on unchanged, instead of aborting the process.
  ResetCallstack();
  LogCapture log;
  EXPECT_EQ(ExitCodeOf([] {
              TracedScope scope("Victim");
              ResetCallstack();
              EndProcess(5);
            }),
            5);
  ExpectOneUnderrunRecord(log);
}

TEST(CallstackDeathTest, UnderrunEndsTheProcessWithCodeOneAfterLogging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetLogSink([](const std::string& identity, int type, const std::vector<std::string>& lines) {
          for (const auto& line : lines) std::fprintf(stderr, "[%s/%d] %s\n", identity.c_str(), type, line.c_str());
        });
        int code = -1;
        try {
          TraceCallstack("");
        } catch (const ProgramExit& exit) {
          code = exit.code;
        }
        std::fflush(stderr);
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(1), "\\[diag_test/1\\] Callstack underrun!");
}

}  // namespace
}  // namespace morvane
