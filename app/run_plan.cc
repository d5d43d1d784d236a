#include "app/run_plan.h"

#include <string>

#include "app/input_naming.h"
#include "app/usage.h"
#include "host/process.h"
#include "platform/ascii.h"
#include "platform/line_text.h"

namespace morvane {
namespace {

// Legacy mode is chosen when an argument, lower-cased, is exactly one of the
// deprecated switches. Arguments after "--" are inputs, never switches.
bool WantsLegacyMode() {
  for (int i = 0; i < ArgumentCount(); ++i) {
    const std::string a = AsciiLower(Argument(i));
    if (a == "--") return false;
    if (a == "-nogui" || a == "-save") return true;
  }
  return false;
}

// Reads the legacy switches. Every argument that is not a switch (nor the
// save path after -save) is an input, collected in `run.Inputs`; the input
// file is the last argument of the command line. After "--" every argument
// is an input, whatever it begins with.
void ReadLegacyCommandLine(RunState& run) {
  bool options_ended = false;
  for (int i = 0; i <= ArgumentCount() - 1; ++i) {
    const std::string a = AsciiLower(Argument(i));
    if (options_ended) {
      run.Inputs.push_back(Argument(i));
      run.InputFile = Argument(ArgumentCount() - 1);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "-nogui") {
      run.NoGui = true;
    } else if (a == "-save") {
      ++i;
      run.SaveGiven = true;
      run.SaveFile = Argument(i);
    } else if (a == "-h") {
      ShowUsageAndExit("", kExitOk);
    } else if (!a.empty() && a[0] == '-') {
      ShowUsageAndExit("ERROR: Unknown parameter \"" + OneLineName(Argument(i)) + "\"!", kExitUsage);
    } else {
      run.Inputs.push_back(Argument(i));
      run.InputFile = Argument(ArgumentCount() - 1);
    }
  }
}

// The checks of a run of one input: without the viewer, both an input file
// and a save path are needed.
bool CheckOneInput(const RunState& run, PlanError* error) {
  error->UsageText = true;
  error->ExitCode = kExitUsage;
  if (run.InputFile.empty() && run.NoGui) {
    error->Message = "ERROR: No file given to produce histogram from!";
    return false;
  }
  if (run.SaveFile.empty() && run.NoGui) {
    error->Message = "ERROR: No file given to save histogram to!";
    return false;
  }
  return true;
}

// The checks of a run over several inputs.
bool CheckSeveralInputs(const RunState& run, PlanError* error) {
  error->UsageText = false;
  error->ExitCode = kExitUsage;
  if (!run.NoGui) {
    error->Message = run.Inputs.size() > 1 ? "the viewer shows one file: give -n (--nogui) for several inputs"
                                           : "-j (--jsonl) works without the viewer only: give -n (--nogui) as well";
  } else if (run.SaveGiven && run.SaveFile.empty()) {
    error->Message = "-s (--save) needs a save path after it";
  } else if (run.Inputs.empty()) {
    error->Message = "no input file given";
  } else if (!run.JsonLines && run.SaveFile.empty()) {
    error->Message = "nothing to write: give -j (--jsonl) or -s (--save) with a save path";
  } else if (run.Inputs.size() > 1 && !run.SaveFile.empty() && !SavePatternHasPlaceholder(run.SaveFile)) {
    error->Message = "several inputs need {name} or {path} in the save path";
  } else {
    return true;
  }
  return false;
}

}  // namespace

void ReadCommandLine(RunState* run) {
  run->LegacyMode = WantsLegacyMode();
  if (run->LegacyMode) {
    ReadLegacyCommandLine(*run);
  } else {
    ReadFrameworkCommandLine(run);
  }
}

SaveTarget RunPlan::SaveFor(const std::string& input, const std::string& sha256) const {
  SaveTarget save;
  if (SavePattern) {
    save.path = ExpandSavePattern(SaveFile, input, sha256);
    save.names_content = sha256.empty() && SavePatternNamesContent(SaveFile);
    save.target = OutputTarget::kDerived;
  } else {
    save.path = SaveFile;
  }
  save.parts = SplitSavePath(save.path);
  return save;
}

AnalyzeOptions RunPlan::AnalysisFor(const SaveTarget* save) const {
  const bool shows_data = Viewer || JsonLines || (save != nullptr && (save->parts.data || Sheet));
  AnalyzeOptions options;
  options.sha256 = shows_data || (save != nullptr && save->names_content);
  options.profile = shows_data;
  return options;
}

bool ResolveRunPlan(const RunState& run, RunPlan* plan, PlanError* error) {
  // A legacy command line reads one file; several end as the framework
  // form ends with them, after the legacy checks. A framework command line
  // is a run over several inputs with -j, more than one input, or (without
  // the viewer) a save path with a placeholder.
  bool batch = false;
  if (run.LegacyMode) {
    if (!CheckOneInput(run, error)) return false;
    batch = run.Inputs.size() > 1;
  } else {
    batch = run.JsonLines || run.Inputs.size() > 1 || (run.NoGui && SavePatternHasPlaceholder(run.SaveFile));
    if (!batch && !CheckOneInput(run, error)) return false;
  }
  if (batch && !CheckSeveralInputs(run, error)) return false;

  *plan = RunPlan{};
  plan->Batch = batch;
  plan->LegacyMode = run.LegacyMode;
  plan->Viewer = !run.NoGui;
  plan->SaveFile = run.SaveFile;
  plan->Scale = run.Scale;
  plan->Sheet = run.Sheet;
  if (batch) {
    plan->Inputs = run.Inputs;
    plan->JsonLines = run.JsonLines;
    plan->SavePattern = SavePatternHasPlaceholder(run.SaveFile);
  } else {
    plan->InputFile = run.InputFile;
    plan->AskForInput = plan->Viewer && run.InputFile.empty();
  }
  return true;
}

std::string UnsupportedFormatMessage(const std::string& extension) {
  return "ERROR: Unsupported imageformat \"" + OneLineName(extension) + "\"";
}

}  // namespace morvane
