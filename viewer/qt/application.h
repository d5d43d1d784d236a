// Starting the toolkit's application object only when a window can really
// be opened, without letting the toolkit abort the process when it cannot.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class QApplication;

namespace morvane {

// The platform plugin to ask for, decided before the toolkit starts.
struct DisplayChoice {
  bool usable = false;
  std::string platform;  // "" leaves the choice to the toolkit
  std::string reason;    // why not usable
};

// What the environment offers. `x_reachable` and `wayland_plugin` are
// asked only when needed.
struct DisplayEnvironment {
  std::string qpa_platform;     // QT_QPA_PLATFORM
  std::string display;          // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  bool (*x_reachable)() = nullptr;
  bool (*wayland_plugin)() = nullptr;
};

// An explicit QT_QPA_PLATFORM is respected (an X server is probed when it
// names xcb first); otherwise X is used when its server answers, then
// Wayland when its plugin is installed.
DisplayChoice ChooseDisplay(const DisplayEnvironment& environment);

// The environment of this process, with the real probes.
DisplayEnvironment ProcessDisplayEnvironment();

// True when an X server accepts a connection on DISPLAY. Uses libxcb
// through dlopen, so nothing links it. The connection stays open until
// StartApplication has made the toolkit's own, so that a server which
// resets when its last client leaves is not resetting just then.
bool XServerReachable();

// Creates the application object. When no window can be opened returns
// nullptr with *reason set; a toolkit failure during the start that would
// abort prints CantOpenWindowMessage("no display") and ends the process with
// exit code 1 instead.
std::unique_ptr<QApplication> StartApplication(std::string* reason);

}  // namespace morvane
