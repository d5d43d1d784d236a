// The framework reading of the command line, run in-process: what it puts
// into the run state, and how a failed parse ends the run.
#include "app/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "app/run_state.h"
#include "diag/callstack.h"
#include "host/process.h"
#include "params/params.h"

namespace morvane {
namespace {

// The size test comes first: for a text shorter than the suffix the unsigned difference would wrap
// to a huge position, and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class UsageTest : public ::testing::Test {
 protected:
  // The arguments and defined parameters are process state that outlives a fixture, so it is reset
  // on both sides of a test.
  void SetUp() override { ResetProgramState(); }
  void TearDown() override {
    ResetProgramState();
    SetArguments(0, nullptr);
  }

  // The program name goes in front as argv[0], so `args` lists just what a user would type after
  // it; an empty list gives a count of 1.
  static void SetArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"morvane"};
    for (const auto& a : args) argv.push_back(a.c_str());
    SetArguments(static_cast<int>(argv.size()), argv.data());
  }

  // Runs `body`; returns the exit code it ended the run with (-1: none) and
  // what it printed.
  template <typename Body>
  static int Ends(Body body, std::string* printed) {
    int code = -1;
    ::testing::internal::CaptureStdout();
    try {
      body();
    } catch (const ProgramExit& exit) {
      // The exception stops here and the capture is read afterwards, so `printed` also has the
      // text written before the run ended.
      code = exit.code;
    }
    *printed = ::testing::internal::GetCapturedStdout();
    return code;
  }
};

TEST_F(UsageTest, BannerIsThreeLinesWithTheBuildsVersion) {
  EXPECT_EQ(VersionBanner(), std::string("morvane ") + MORVANE_EXPECTED_VERSION +
                                 " - produces a byte-usage-histogram for the given file\n"
                                 "Author  : The morvane authors\n"
                                 "Licence : MIT");
}

TEST_F(UsageTest, AcceptedLinesFillTheRunState) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string save;
    bool no_gui;
  } cases[] = {
      {{}, "", "", false},
      {{"-n", "-s", "out.bmp", "in.exe"}, "in.exe", "out.bmp", true},
      {{"--NOGUI", "--save", "Out.PNG", "In.Exe"}, "In.Exe", "Out.PNG", true},
      {{"-s", "out.png", "in.exe"}, "in.exe", "out.png", false},
      {{"in.exe"}, "in.exe", "", false},
      {{"-n"}, "", "", true},
      {{"-ns", "in.exe"}, "in.exe", "", true},  // a group takes no value
  };
  for (const auto& c : cases) {
    // Order within a round: clear the state of the last line, set the arguments, define the
    // parameters, then read.
    ResetProgramState();
    SetArgs(c.args);
    DefineProgramParameters();
    std::string printed;
    RunState run;
    EXPECT_EQ(Ends([&] { ReadFrameworkCommandLine(&run); }, &printed), -1);
    EXPECT_EQ(printed, "");
    // Long names match in upper case too, but values keep their spelling: In.Exe stays In.Exe.
    EXPECT_EQ(run.InputFile, c.input);
    // In the last case -s stands in a group, so in.exe is the input and nothing is saved; alone,
    // -s takes the next argument.
    EXPECT_EQ(run.SaveFile, c.save);
    EXPECT_EQ(run.NoGui, c.no_gui);
    EXPECT_EQ(CallstackDepth(), 0);
  }
}

TEST_F(UsageTest, LogSwitchChoosesTheLogarithmicScale) {
  const struct {
    std::vector<std::string> args;
    BarScale scale;
    bool no_gui;
  } cases[] = {
      {{"in.exe"}, BarScale::kLinear, false},
      {{"-l", "in.exe"}, BarScale::kLogarithmic, false},
      {{"--LOG", "in.exe"}, BarScale::kLogarithmic, false},
      {{"-nl", "-s", "out.png", "in.exe"}, BarScale::kLogarithmic, true},
      {{"-L", "in.exe"}, BarScale::kLinear, false},  // short names keep their case: unknown
  };
  for (const auto& c : cases) {
    ResetProgramState();
    SetArgs(c.args);
    DefineProgramParameters();
    std::string printed;
    RunState run;
    // The exit code is dropped since the table mixes accepted lines with the unknown -L; for that
    // one the scale is still the one RunState starts with.
    Ends([&] { ReadFrameworkCommandLine(&run); }, &printed);
    EXPECT_EQ(run.Scale, c.scale) << c.args[0];
    EXPECT_EQ(run.NoGui, c.no_gui) << c.args[0];
  }
}

TEST_F(UsageTest, FailedParseEndsThroughTheOrderlyExitWithoutTouchingTheRunState) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string tail;
  } cases[] = {
      {{"-h", "in.exe"}, kExitOk, "this help\r\n\r\n"},
      {{"-n", "-x", "in.exe"}, kExitUsage, "this help\r\n\r\n\r\nUnknown parameter '-x'!\r\n"},
  };
  for (const auto& c : cases) {
    ResetProgramState();
    SetArgs(c.args);
    DefineProgramParameters();
    std::string printed;
    RunState run;
    EXPECT_EQ(Ends([&] { ReadFrameworkCommandLine(&run); }, &printed), c.exit_code);
    EXPECT_TRUE(EndsWith(printed, c.tail)) << printed;
    // In the second case -n stands before the bad -x and is valid by itself, yet NoGui stays
    // false: the run state is filled after the whole line has parsed.
    EXPECT_EQ(run.NoGui, false);
    EXPECT_EQ(run.InputFile, "");
    // Only the orderly exit's own entry is left on the call stack.
    EXPECT_EQ(CallstackDepth(), 1);
    EXPECT_EQ(CallstackEntryName(0), "EndProgram");
  }
}

TEST_F(UsageTest, ShowUsageAndExitKeepsTheBannerOfAnEarlierParseOnly) {
  SetArgs({"-n"});
  DefineProgramParameters();
  std::string printed;
  EXPECT_EQ(Ends([] { ShowUsageAndExit("Message", 7); }, &printed), 7);
  EXPECT_EQ(printed.find("Licence"), std::string::npos);  // no parse yet: no banner
  EXPECT_TRUE(EndsWith(printed, "this help\r\n\r\nMessage\r\n\r\n")) << printed;

  RunState run;
  // Called outside Ends because it must return: a successful parse is what makes the next usage
  // text open with the banner.
  ReadFrameworkCommandLine(&run);
  EXPECT_EQ(Ends([] { ShowUsageAndExit("", 0); }, &printed), 0);
  // rfind from position 0 can match at the very start alone, which makes it a prefix test.
  EXPECT_EQ(printed.rfind("\r\n" + VersionBanner() + "\r\n\r\nUsage (syntax):\r\n", 0), 0u);
  EXPECT_TRUE(EndsWith(printed, "this help\r\n\r\n")) << printed;
}

}  // namespace
}  // namespace morvane
