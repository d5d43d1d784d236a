#include "app/usage.h"

#include <string>
#include <vector>

#include "app/input_naming.h"
#include "app/run_state.h"
#include "diag/report.h"
#include "host/console.h"
#include "host/process.h"
#include "morvane/version.h"
#include "params/params.h"
#include "platform/ascii.h"

namespace morvane {
namespace {

constexpr const char* kLegacyBlock[] = {
    "Note: Executing morvane without any parameters activates full GUI-mode.",
    "",
    "> or use the legacy command-line-interface (deprecated):",
    ">",
    "> Syntax     : morvane -options file",
    "> Options    : -nogui ......... don't bring up any GUI",
    ">              -save file ..... save histogram to given file (bmp, png or jpg)",
    ">              -h ............. this help",
    "",
};

// The usage text without a message; the console must be open.
void PrintUsageText() {
  ShowProgramParameterUsage();
  for (const char* line : kLegacyBlock) PrintLine(line);
}

// True when the command line asks for a run over several inputs, read as
// the parser would read it but past an argument that matches nothing: -j
// (alone or in a group), more than one input, or -n with a save path that
// holds a placeholder.
bool LooksLikeBatchCommandLine() {
  const ProgramParameterState& state = ProgramParameters();
  const auto declared = [&](const std::string& name) {
    return state.ProgramParameterDefinitions.Find(name) != nullptr;
  };
  const auto takes_value = [&](const std::string& name) {
    const ProgramParameterDefinition* definition = state.ProgramParameterDefinitions.Find(name);
    return definition != nullptr && definition->TakesValue;
  };
  bool json = false;
  bool no_gui = false;
  std::string save;
  int inputs = 0;
  bool options_ended = false;
  for (int i = 0; i < ArgumentCount(); ++i) {
    const std::string a = Argument(i);
    if (options_ended || a.empty() || a[0] != '-') {
      ++inputs;
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    // The names the argument gives: one, or a group of one-letter names.
    std::vector<std::string> names;
    if (a[1] == '-') {
      names.push_back(AsciiLower(a.substr(2)));
    } else if (a.size() == 2) {
      names.push_back(a.substr(1));
    } else {
      for (std::size_t k = 1; k < a.size(); ++k) names.emplace_back(1, a[k]);
    }
    for (const std::string& name : names) {
      if (!declared(name)) continue;
      const ProgramParameterDefinition* definition = state.ProgramParameterDefinitions.Find(name);
      if (definition->ShortName == "j") json = true;
      if (definition->ShortName == "n") no_gui = true;
    }
    if (names.size() == 1 && takes_value(names[0]) && i + 1 < ArgumentCount()) {
      const std::string value = Argument(++i);
      if (state.ProgramParameterDefinitions.Find(names[0])->ShortName == "s") save = value;
    }
  }
  return json || inputs > 1 || (no_gui && SavePatternHasPlaceholder(save));
}

}  // namespace

std::string VersionLine() { return "morvane " MORVANE_VERSION_STRING; }

std::string VersionBanner() {
  return "morvane " MORVANE_VERSION_STRING
         " - produces a byte-usage-histogram for the given file\n"
         "Author  : The morvane authors\n"
         "Licence : MIT";
}

void ShowUsageAndExit(const std::string& message, int exit_code) {
  OpenConsole();
  PrintUsageText();
  if (!message.empty()) {
    PrintLine(message);
    PrintLine("");
  }
  CloseConsole();
  EndProcess(exit_code);
}

void DefineProgramParameters() {
  AddProgramParameterDefinition("n", "nogui", false, false, "Don't bring up any GUI", "");
  AddProgramParameterDefinition("s", "save", false, true,
                                "Save histogram to given file (i.e.: test.bmp, test.png or test.jpg)", "savefile");
  AddProgramParameterDefinition("", "", false, true, "File to analyze", "inputfile");
  AddProgramParameterDefinition("l", "log", false, false,
                                "Draw the bars on a logarithmic scale (ln(1 + count))", "");
  AddProgramParameterDefinition("v", "version", false, false, "Shows the version and ends.", "");
  AddProgramParameterDefinition("j", "jsonl", false, false,
                                "Write each input's data export as one JSON line to standard output", "");
  AddProgramParameterDefinition("c", "sheet", false, false,
                                "Save one page per input: entropy along the file and every histogram", "");
}

void ReadFrameworkCommandLine(RunState* run) {
  // Every unnamed argument after the first is one more input, and "--"
  // ends the options, so that an input may begin with "-".
  ProgramParameters().FurtherUnnamedArguments = true;
  ProgramParameters().DoubleDashEndsOptions = true;
  if (!ParseProgramParameters(false, false, VersionBanner(), false, true)) {
    const std::string error = ProgramParameterParsingError();
    if (!error.empty() && LooksLikeBatchCommandLine()) {
      // A run over several inputs writes its results to standard output,
      // which the usage text must not fill: one line on standard error.
      // "Unknown parameter '-x'!" as the other lines of such a run read.
      std::string text = error;
      if (!text.empty() && text.back() == '!') text.pop_back();
      text[0] = AsciiLower(text.substr(0, 1))[0];
      PrintErrorLine("morvane: ", text + ": an input whose name begins with - goes after --");
      EndProgram(kExitUsage);
    }
    // A help request or an argument that matches nothing.
    OpenConsole();
    PrintUsageText();
    if (!error.empty()) {
      PrintLine("");
      PrintLine(error);
    }
    CloseConsole();
    EndProgram(error.empty() ? kExitOk : kExitUsage);
  }

  if (ProgramParameterExists("v", 0)) {
    OpenConsole();
    PrintLine(VersionLine());
    CloseConsole();
    EndProgram(kExitOk);
  }

  if (ProgramParameterExists("n", 0)) run->NoGui = true;
  if (ProgramParameterExists("s", 0)) {
    run->SaveGiven = true;
    run->SaveFile = ProgramParameterValue("s", 0);
  }
  if (ProgramParameterExists("", 1)) run->InputFile = ProgramParameterValue("", 1);
  if (ProgramParameterExists("l", 0)) run->Scale = BarScale::kLogarithmic;
  if (ProgramParameterExists("j", 0)) run->JsonLines = true;
  if (ProgramParameterExists("c", 0)) run->Sheet = true;
  for (int k = 1; ProgramParameterExists("", k); ++k) run->Inputs.push_back(ProgramParameterValue("", k));
}

}  // namespace morvane
