// The command line read and resolved into the run's plan, in-process: what
// the plan says for each accepted command line, and why the others cannot
// be used.
#include "app/run_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/usage.h"
#include "host/process.h"

namespace morvane {
namespace {

class RunPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }
  void TearDown() override {
    ResetProgramState();
    SetArguments(0, nullptr);
  }

  // Reads `args` as the program does and resolves them; false with `error`
  // when they cannot be used.
  static bool Resolve(const std::vector<std::string>& args, RunPlan* plan, PlanError* error) {
    ResetProgramState();
    std::vector<const char*> argv{"morvane"};
    for (const auto& a : args) argv.push_back(a.c_str());
    SetArguments(static_cast<int>(argv.size()), argv.data());
    DefineProgramParameters();
    RunState run;
    ReadCommandLine(&run);
    return ResolveRunPlan(run, plan, error);
  }
};

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// What a save target's format is, as one word.
std::string FormatOf(const SaveTarget& save) {
  if (save.parts.data) return "json";
  if (!save.parts.format) return "none";
  switch (*save.parts.format) {
    case ImageFormat::kBmp:
      return "bmp";
    case ImageFormat::kPng:
      return "png";
    case ImageFormat::kJpeg:
      return "jpeg";
  }
  return "?";
}

TEST_F(RunPlanTest, OneInputCommandLines) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool ask;
    bool viewer;
    std::string save;
    std::string format;  // of the save path; "none" also without one
    bool ends_after_checks;
    bool digest;  // the analysis makes the SHA-256 and the entropy profile
    bool legacy;
    BarScale scale;
    bool sheet;
  } cases[] = {
      {{}, "", true, true, "", "none", false, true, false, BarScale::kLinear, false},
      {{"in.exe"}, "in.exe", false, true, "", "none", false, true, false, BarScale::kLinear, false},
      {{"-s", "out.png"}, "", true, true, "out.png", "png", false, true, false, BarScale::kLinear, false},
      {{"-n", "-s", "out.bmp", "in.exe"}, "in.exe", false, false, "out.bmp", "bmp", false, false, false,
       BarScale::kLinear, false},
      {{"-n", "-l", "-s", "OUT.JPEG", "in.exe"}, "in.exe", false, false, "OUT.JPEG", "jpeg", false, false, false,
       BarScale::kLogarithmic, false},
      {{"-n", "-s", "out.json", "in.exe"}, "in.exe", false, false, "out.json", "json", false, true, false,
       BarScale::kLinear, false},
      {{"-n", "-c", "-s", "page.png", "in.exe"}, "in.exe", false, false, "page.png", "png", false, true, false,
       BarScale::kLinear, true},
      // No known format: without the viewer the run ends after the input
      // checks; with it the viewer comes first and its box tells.
      {{"-n", "-s", "out.gif", "in.exe"}, "in.exe", false, false, "out.gif", "none", true, false, false,
       BarScale::kLinear, false},
      {{"-n", "-s", "out", "in.exe"}, "in.exe", false, false, "out", "none", true, false, false, BarScale::kLinear,
       false},
      {{"-s", "out.gif", "in.exe"}, "in.exe", false, true, "out.gif", "none", false, true, false, BarScale::kLinear,
       false},
      // With the viewer a placeholder is taken as it is: one input.
      {{"-s", "{name}.png", "in.exe"}, "in.exe", false, true, "{name}.png", "png", false, true, false,
       BarScale::kLinear, false},
      // The legacy form: the input file is the last argument.
      {{"-nogui", "-save", "out.png", "in.exe"}, "in.exe", false, false, "out.png", "png", false, false, true,
       BarScale::kLinear, false},
      {{"in.exe", "-nogui", "-save", "o.gif"}, "o.gif", false, false, "o.gif", "none", true, false, true,
       BarScale::kLinear, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunPlan plan;
    PlanError error;
    ASSERT_TRUE(Resolve(c.args, &plan, &error)) << error.Message;
    EXPECT_FALSE(plan.Batch);
    EXPECT_EQ(plan.InputFile, c.input);
    EXPECT_EQ(plan.AskForInput, c.ask);
    EXPECT_EQ(plan.Viewer, c.viewer);
    EXPECT_EQ(plan.SaveFile, c.save);
    EXPECT_FALSE(plan.SavePattern);
    EXPECT_FALSE(plan.JsonLines);
    EXPECT_EQ(plan.LegacyMode, c.legacy);
    EXPECT_EQ(plan.Scale, c.scale);
    EXPECT_EQ(plan.Sheet, c.sheet);
    const SaveTarget save = plan.SaveFor(c.input);
    EXPECT_EQ(save.path, c.save);
    EXPECT_EQ(FormatOf(save), c.format);
    EXPECT_EQ(save.target, OutputTarget::kNamedByUser);
    EXPECT_EQ(plan.EndsAfterInputChecks(save), c.ends_after_checks);
    const AnalyzeOptions options = plan.AnalysisFor(plan.Exports() ? &save : nullptr);
    EXPECT_EQ(options.sha256, c.digest);
    EXPECT_EQ(options.profile, c.digest);
  }
}

TEST_F(RunPlanTest, SeveralInputsCommandLines) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    bool json_lines;
    bool pattern;
    // The first input's save target: path, format and what its analysis
    // makes.
    std::string save;
    std::string format;
    bool digest;
    bool profile;
  } cases[] = {
      {{"-n", "-j", "a.dll", "b.dll"}, {"a.dll", "b.dll"}, true, false, "", "none", true, true},
      {{"-n", "-j", "a.dll"}, {"a.dll"}, true, false, "", "none", true, true},
      {{"-n", "-s", "out/{name}.png", "d/a.dll", "b.dll"}, {"d/a.dll", "b.dll"}, false, true, "out/a.dll.png", "png",
       false, false},
      {{"-n", "-s", "out/{path}.json", "d/a.dll"}, {"d/a.dll"}, false, true, "out/d_a.dll.json", "json", true, true},
      // The digest names the export: made, the profile is not.
      {{"-n", "-s", "{sha256}.png", "a.dll", "b.dll"}, {"a.dll", "b.dll"}, false, true, "{sha256}.png", "png", true,
       false},
      // The expanded path's ending chooses: the input's own name here.
      {{"-n", "-s", "out/{name}", "a.json", "b.dll"}, {"a.json", "b.dll"}, false, true, "out/a.json", "json", true,
       true},
      {{"-n", "-j", "-s", "out/{name}.gif", "a.dll"}, {"a.dll"}, true, true, "out/a.dll.gif", "none", true, true},
      {{"-n", "-j", "-s", "one.png", "a.dll"}, {"a.dll"}, true, false, "one.png", "png", true, true},
      {{"-nogui", "-save", "out/{name}.bmp", "a.dll", "b.dll"}, {"a.dll", "b.dll"}, false, true, "out/a.dll.bmp",
       "bmp", false, false},
      // After "--" every argument is an input.
      {{"-n", "-j", "--", "-a.dll", "-j"}, {"-a.dll", "-j"}, true, false, "", "none", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunPlan plan;
    PlanError error;
    ASSERT_TRUE(Resolve(c.args, &plan, &error)) << error.Message;
    EXPECT_TRUE(plan.Batch);
    EXPECT_FALSE(plan.Viewer);
    EXPECT_EQ(plan.Inputs, c.inputs);
    EXPECT_EQ(plan.JsonLines, c.json_lines);
    EXPECT_EQ(plan.SavePattern, c.pattern);
    const SaveTarget save = plan.SaveFor(c.inputs[0]);
    EXPECT_EQ(save.path, c.save);
    EXPECT_EQ(FormatOf(save), c.format);
    EXPECT_EQ(save.target, c.pattern ? OutputTarget::kDerived : OutputTarget::kNamedByUser);
    const AnalyzeOptions options = plan.AnalysisFor(plan.Exports() ? &save : nullptr);
    EXPECT_EQ(options.sha256, c.digest);
    EXPECT_EQ(options.profile, c.profile);
    // A run over several inputs never ends itself for a format: each input
    // fails alone.
    EXPECT_FALSE(plan.EndsAfterInputChecks(save));
  }
}

// Each input's save path is made for it, and once the digest is known it
// names the export; the format follows the expanded path.
TEST_F(RunPlanTest, SaveTargetsAreMadeForEachInput) {
  RunPlan plan;
  PlanError error;
  ASSERT_TRUE(Resolve({"-n", "-s", "o/{name}.{sha256}", "x/a.png", "b"}, &plan, &error)) << error.Message;
  const SaveTarget before = plan.SaveFor("x/a.png");
  EXPECT_EQ(before.path, "o/a.png.{sha256}");
  EXPECT_TRUE(before.names_content);
  EXPECT_TRUE(before.NamesNoFormat());  // "{sha256}" is no ending
  const SaveTarget named = plan.SaveFor("x/a.png", std::string(64, 'e'));
  EXPECT_EQ(named.path, "o/a.png." + std::string(64, 'e'));
  EXPECT_FALSE(named.names_content);
  EXPECT_EQ(named.parts.extension, std::string(64, 'e'));

  ASSERT_TRUE(Resolve({"-n", "-s", "o/{name}", "a.png", "b.JPG", "c.exe"}, &plan, &error));
  EXPECT_EQ(FormatOf(plan.SaveFor("a.png")), "png");
  EXPECT_EQ(FormatOf(plan.SaveFor("b.JPG")), "jpeg");
  EXPECT_EQ(FormatOf(plan.SaveFor("c.exe")), "none");
  EXPECT_EQ(plan.SaveFor("c.exe").parts.extension, "exe");
}

TEST_F(RunPlanTest, CommandLinesThatCannotBeUsed) {
  const struct {
    std::vector<std::string> args;
    bool usage_text;
    std::string message;
  } cases[] = {
      // One input: below the usage text.
      {{"-n"}, true, "ERROR: No file given to produce histogram from!"},
      {{"-n", "-s"}, true, "ERROR: No file given to produce histogram from!"},
      {{"-n", "in.exe"}, true, "ERROR: No file given to save histogram to!"},
      {{"-nogui", "-save"}, true, "ERROR: No file given to produce histogram from!"},
      {{"-nogui", "in.exe"}, true, "ERROR: No file given to save histogram to!"},
      // The legacy form's own checks come before those of several inputs.
      {{"-nogui", "a.exe", "b.exe"}, true, "ERROR: No file given to save histogram to!"},
      // Several inputs: one line on standard error.
      {{"a.exe", "b.exe"}, false, "the viewer shows one file: give -n (--nogui) for several inputs"},
      {{"-save", "o/{name}.png", "a.exe", "b.exe"}, false,
       "the viewer shows one file: give -n (--nogui) for several inputs"},
      {{"-j", "a.exe"}, false, "-j (--jsonl) works without the viewer only: give -n (--nogui) as well"},
      {{"-n", "-j", "a.exe", "-s"}, false, "-s (--save) needs a save path after it"},
      {{"-n", "-j"}, false, "no input file given"},
      {{"-n", "a.exe", "b.exe"}, false, "nothing to write: give -j (--jsonl) or -s (--save) with a save path"},
      {{"-n", "-s", "o.png", "a.exe", "b.exe"}, false, "several inputs need {name} or {path} in the save path"},
      {{"-nogui", "-save", "q.json", "a.exe", "b.exe"}, false,
       "several inputs need {name} or {path} in the save path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunPlan plan;
    PlanError error;
    ASSERT_FALSE(Resolve(c.args, &plan, &error));
    EXPECT_EQ(error.UsageText, c.usage_text);
    EXPECT_EQ(error.Message, c.message);
    EXPECT_EQ(error.ExitCode, kExitUsage);
  }
}

}  // namespace
}  // namespace morvane
