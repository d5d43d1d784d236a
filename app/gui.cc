#include "app/gui.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "platform/process.h"
#include "viewer/gui_module.h"

namespace morvane {
namespace {

struct GuiState {
  Gui* test_gui = nullptr;
  std::unique_ptr<Gui> loaded;
  bool release_at_exit = false;
};

GuiState& State() {
  static GuiState state;
  return state;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

[[noreturn]] void CantOpenWindow(const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", CantOpenWindowMessage(reason).c_str());
  EndProcess(kExitFailed);
}

// Where the viewer module lies: next to the executable (a build folder), or
// in the private folder of an installed tree (<prefix>/lib/morvane/ for
// <prefix>/bin/morvane). Both are absolute paths derived from the
// executable's own path, so neither the current directory nor the library
// search path can put another module in its place. Empty when the
// executable's own path cannot be read.
std::vector<std::string> ModuleCandidates() {
  const std::string executable = ExecutablePath();
  const auto slash = executable.rfind('/');
  if (executable.empty() || executable.front() != '/' || slash == std::string::npos) return {};
  const std::filesystem::path dir = executable.substr(0, slash + 1);
  return {(dir / kViewerModuleFile).string(),
          (dir / ".." / kViewerModuleInstallDir / kViewerModuleFile).lexically_normal().string()};
}

// Opens the first candidate that exists. A module that exists but cannot be
// loaded is reported as it is, never replaced by another one.
void* OpenModule(std::string* path) {
  const std::vector<std::string> candidates = ModuleCandidates();
  if (candidates.empty()) CantOpenWindow("viewer module not loaded: the program's own path cannot be read");
  for (const std::string& candidate : candidates) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0) continue;
    *path = candidate;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      CantOpenWindow(std::string("viewer module not loaded: ") + (error ? error : candidate));
    }
    return module;
  }
  CantOpenWindow("viewer module not loaded: neither " + candidates[0] + " nor " + candidates[1] + " exists");
}

// Loads the viewer module and lets it start the toolkit. The module stays
// loaded until the process ends: unloading a toolkit is not safe.
Gui* LoadGui() {
  // Without any display there is no point in loading the toolkit at all.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") && !EnvironmentSet("QT_QPA_PLATFORM")) {
    CantOpenWindow("no display");
  }
  std::string path;
  void* module = OpenModule(&path);
  const auto create = reinterpret_cast<CreateViewerGuiFunction>(dlsym(module, kCreateViewerGuiSymbol));
  if (create == nullptr) CantOpenWindow("viewer module not usable: " + path);
  std::string reason;
  Gui* gui = create(kViewerModuleVersion, &reason);
  if (gui == nullptr) CantOpenWindow(reason.empty() ? "no display" : reason);
  return gui;
}

}  // namespace

Gui& GetGui() {
  GuiState& state = State();
  if (state.test_gui) return *state.test_gui;
  if (!state.loaded) {
    state.loaded.reset(LoadGui());
    // The windows must go before the toolkit's own process-wide objects
    // are torn down at exit; the end of the run may also release earlier.
    if (!state.release_at_exit) {
      state.release_at_exit = true;
      std::atexit(&ReleaseGui);
    }
  }
  return *state.loaded;
}

void SetGuiForTesting(Gui* gui) { State().test_gui = gui; }

void ReleaseGui() { State().loaded.reset(); }

}  // namespace morvane
