// The Qt viewer, loaded from a module only when a run needs a window, so
// that headless runs never load Qt.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/gui_loader.h"
#include "host/process.h"
#include "host/trusted_code.h"
#include "viewer/gui_module.h"

namespace morvane {
namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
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
  // The kernel gives the executable's path without "." or ".." parts, so
  // the folder above is the path up to the slash before the last one (the
  // root is its own parent).
  const std::string dir = executable.substr(0, slash);
  const std::string parent = dir.substr(0, dir.rfind('/'));
  return {dir + "/" + kViewerModuleFile, parent + "/" + kViewerModuleInstallDir + "/" + kViewerModuleFile};
}

// Opens the first candidate that exists. A module that exists but cannot be
// loaded, or that someone else could have written, is reported as it is,
// never replaced by another one. nullptr with *reason set when there is none
// to be had.
void* OpenModule(std::string* path, std::string* reason) {
  const std::vector<std::string> candidates = ModuleCandidates();
  if (candidates.empty()) {
    *reason = "viewer module not loaded: the program's own path cannot be read";
    return nullptr;
  }
  for (const std::string& candidate : candidates) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0) continue;
    *path = candidate;
    const std::string distrust = UntrustedCodeReason(candidate);
    if (!distrust.empty()) {
      *reason = "viewer module not trusted: " + distrust;
      return nullptr;
    }
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      *reason = std::string("viewer module not loaded: ") + (error ? error : candidate);
    }
    return module;
  }
  *reason = "viewer module not loaded: neither " + candidates[0] + " nor " + candidates[1] +
            " exists; install the morvane-viewer package";
  return nullptr;
}

}  // namespace

// Loads the viewer module and lets it start the toolkit. The module stays
// loaded until the process ends: unloading a toolkit is not safe.
std::unique_ptr<Gui> LoadGui(std::string* reason) {
  // Without any display there is no point in loading the toolkit at all.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") && !EnvironmentSet("QT_QPA_PLATFORM")) {
    *reason = "no display";
    return nullptr;
  }
  std::string path;
  void* module = OpenModule(&path, reason);
  if (module == nullptr) return nullptr;
  const auto create = reinterpret_cast<CreateViewerGuiFunction>(dlsym(module, kCreateViewerGuiSymbol));
  if (create == nullptr) {
    *reason = "viewer module not usable: " + path;
    return nullptr;
  }
  std::unique_ptr<Gui> gui(create(kViewerModuleVersion, reason));
  if (!gui && reason->empty()) *reason = "no display";
  return gui;
}

}  // namespace morvane
