// Shared set-up for the parameter framework's tests: a fresh framework, the
// argument list, the program's own three declarations and stdout capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/callstack.h"
#include "host/process.h"
#include "params/params.h"

namespace morvane::test {

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramParameters();
    ResetCallstack();
    SetArgs({});
  }
  void TearDown() override {
    // Every tracked operation leaves the stack as it found it.
    EXPECT_EQ(CallstackDepth(), 0);
    ResetProgramParameters();
    SetArgs({});
  }

  static void SetArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"prog"};
    for (const auto& a : args) argv.push_back(a.c_str());
    SetArguments(static_cast<int>(argv.size()), argv.data());
  }

  // The program's declarations: n/nogui, s/save (value savefile) and the
  // unnamed input file.
  static void DeclareProgramParameters() {
    AddProgramParameterDefinition("n", "nogui", false, false, "Don't bring up any GUI", "");
    AddProgramParameterDefinition("s", "save", false, true,
                                  "Save histogram to given file (i.e.: test.bmp, test.png or test.jpg)", "savefile");
    AddProgramParameterDefinition("", "", false, true, "File to analyze", "inputfile");
  }

  // Keys of the definition table in walk order.
  static std::vector<std::string> WalkKeys() {
    std::vector<std::string> keys;
    ProgramParameters().ProgramParameterDefinitions.Walk(
        [&](const std::string& key, const ProgramParameterDefinition&) { keys.push_back(key); });
    return keys;
  }

  // What `print` writes to standard output.
  template <typename Print>
  static std::string Printed(Print print) {
    ::testing::internal::CaptureStdout();
    print();
    return ::testing::internal::GetCapturedStdout();
  }

  // Each line followed by CR LF.
  static std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
      text += line;
      text += "\r\n";
    }
    return text;
  }
};

}  // namespace morvane::test
