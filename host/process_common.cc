// The parts of the process facility that are the same on every platform.
#include <string>
#include <vector>

#include "host/console.h"
#include "host/process.h"

namespace morvane {
namespace {

// The list is built on the first call, so it is ready even when another file's static initialiser
// asks for it.
std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

void EndProcess(int code) { throw ProgramExit{code}; }

void SetArguments(int argc, const char* const* argv) {
  auto& arguments = Arguments();
  arguments.clear();
  // Starting at 1 drops the program's name, so an argc of 0 or 1 leaves the list empty; a null
  // entry becomes "" because a string cannot be built from a null pointer.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

int ArgumentCount() { return static_cast<int>(Arguments().size()); }

std::string Argument(int index) {
  const auto& arguments = Arguments();
  if (index < 0 || index >= static_cast<int>(arguments.size())) return "";
  return arguments[static_cast<std::size_t>(index)];
}

void ReleasePlatform() { CloseConsole(); }

}  // namespace morvane
