#include "app/gui.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

std::string ModulePath() {
  const std::string executable = ExecutablePath();
  const auto slash = executable.rfind('/');
  if (slash == std::string::npos) return kViewerModuleFile;
  return executable.substr(0, slash + 1) + kViewerModuleFile;
}

// Loads the viewer module and lets it start the toolkit. The module stays
// loaded until the process ends: unloading a toolkit is not safe.
Gui* LoadGui() {
  // Without any display there is no point in loading the toolkit at all.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") && !EnvironmentSet("QT_QPA_PLATFORM")) {
    CantOpenWindow("no display");
  }
  const std::string path = ModulePath();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    CantOpenWindow(std::string("viewer module not loaded: ") + (error ? error : path));
  }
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
