// The Qt viewer, loaded from a module beside the executable only when a run
// needs a window, so that headless runs never load Qt.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "app/gui_loader.h"
#include "platform/process.h"
#include "viewer/gui_module.h"

namespace morvane {
namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string ModulePath() {
  const std::string executable = ExecutablePath();
  const auto slash = executable.rfind('/');
  if (slash == std::string::npos) return kViewerModuleFile;
  return executable.substr(0, slash + 1) + kViewerModuleFile;
}

}  // namespace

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

}  // namespace morvane
