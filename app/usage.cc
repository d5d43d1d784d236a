#include "app/usage.h"

#include "app/run_state.h"
#include "platform/console.h"
#include "platform/process.h"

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

}  // namespace

void ShowUsageAndExit(const std::string& message, int exit_code) {
  OpenConsole();
  for (const char* line : kLegacyBlock) PrintLine(line);
  if (!message.empty()) {
    PrintLine(message);
    PrintLine("");
  }
  CloseConsole();
  EndProcess(exit_code);
}

void DefineProgramParameters() {}

void ReadFrameworkCommandLine() { ShowUsageAndExit("", kExitUsage); }

}  // namespace morvane
