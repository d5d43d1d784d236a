#include "app/usage.h"

#include "app/run_state.h"
#include "diag/report.h"
#include "host/console.h"
#include "host/process.h"
#include "morvane/version.h"
#include "params/params.h"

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
}

void ReadFrameworkCommandLine(RunState* run) {
  // Every unnamed argument after the first is one more input.
  ProgramParameters().FurtherUnnamedArguments = true;
  if (!ParseProgramParameters(false, false, VersionBanner(), false, true)) {
    // A help request or an argument that matches nothing.
    OpenConsole();
    PrintUsageText();
    const std::string error = ProgramParameterParsingError();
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
  if (ProgramParameterExists("s", 0)) run->SaveFile = ProgramParameterValue("s", 0);
  if (ProgramParameterExists("", 1)) run->InputFile = ProgramParameterValue("", 1);
  if (ProgramParameterExists("l", 0)) run->Scale = BarScale::kLogarithmic;
  if (ProgramParameterExists("j", 0)) run->JsonLines = true;
  for (int k = 1; ProgramParameterExists("", k); ++k) run->Inputs.push_back(ProgramParameterValue("", k));
}

}  // namespace morvane
