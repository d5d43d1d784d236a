// The input is an argument list: its pieces between zero bytes are the
// arguments after the program's name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/usage.h"
#include "diag/callstack.h"
#include "fuzz/fuzz_entries.h"
#include "host/process.h"
#include "params/params.h"

namespace morvane::fuzz {
namespace {

// Sends standard output to /dev/null while it lives: the listing is printed
// on every input, and neither libFuzzer nor the replay test wants it.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FuzzCheck(saved_ >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0, "redirect standard output");
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size == 0) return arguments;
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\0') {
      arguments.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  return arguments;
}

bool HelpGiven() {
  return ProgramParameterExists("h", 0) || ProgramParameterExists("help", 0) || ProgramParameterExists("?", 0);
}

}  // namespace

int FuzzParameters(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = SplitArguments(data, size);
  std::vector<const char*> argv{"morvane"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  // Arguments with zero bytes cannot exist, and the split guarantees none.
  SetArguments(static_cast<int>(argv.size()), argv.data());

  ResetCallstack();
  ResetProgramParameters();
  QuietStdout quiet;
  DefineProgramParameters();

  // The program's own reading of the command line.
  const bool ok = ParseProgramParameters(false, false, VersionBanner(), false, true);
  const std::string error = ProgramParameterParsingError();
  const bool help = HelpGiven();
  FuzzCheck(!ok || error.empty(), "an accepted list leaves no error text");
  FuzzCheck(ok || help || error.rfind("Unknown parameter '", 0) == 0, "a refused list says which argument");
  FuzzCheck(!(ok && help), "a help request is refused when help is a failure");

  // The queries the program makes, and some it does not.
  for (const char* name : {"n", "nogui", "NOGUI", "s", "save", "h", "help", "x", "-", ""}) {
    for (int index : {0, 1, 2, -1}) {
      const bool given = ProgramParameterExists(name, index);
      const std::string value = ProgramParameterValue(name, index);
      FuzzCheck(given || value.empty(), "a parameter not given has no value");
    }
  }
  if (ok && ProgramParameterExists("", 1)) {
    // The input file is one of the arguments, unchanged, or empty: the long
    // form "--{1}" names the unnamed declaration like any other long name,
    // and given last it has no value (the run then asks for a file, or says
    // none was given).
    const std::string input = ProgramParameterValue("", 1);
    bool found = input.empty();
    for (const std::string& a : arguments) found = found || a == input;
    FuzzCheck(found, "the input file is one of the arguments");
  }

  // The listing, on demand and after a parse that prints it itself.
  ShowProgramParameterUsage();
  ParseProgramParameters(true, true, VersionBanner(), true, false);
  PrintProgramParameterUsage("", false);
  FuzzCheck(CallstackDepth() == 0, "tracked procedures leave the call stack balanced");
  return 0;
}

}  // namespace morvane::fuzz
