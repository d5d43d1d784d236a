#include "viewer/qt/application.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QStringList>

#include "viewer/gui_module.h"

namespace morvane {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The first plugin of a QT_QPA_PLATFORM list ("xcb;offscreen",
// "xcb:option=1"): the name before any ';' or ':'.
std::string FirstPlatform(const std::string& list) {
  return list.substr(0, list.find_first_of(";:"));
}

bool WaylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// Messages the toolkit emits while the application object is created are
// held back: on success they are passed on, on a fatal one they are dropped
// and the run ends with the program's own message.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
QtMessageHandler g_previous_handler = nullptr;
// The toolkit would abort: the process ends the way the program ends a run
// that cannot open a window, with the failure exit code.
constexpr int kNoWindowExitCode = 1;
std::vector<HeldMessage>* g_held = nullptr;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string line = CantOpenWindowMessage("no display") + "\n";
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    _exit(kNoWindowExitCode);
  }
  if (g_held) g_held->push_back({type, context.category ? context.category : "", text});
}

void ReleaseHeldMessages() {
  qInstallMessageHandler(g_previous_handler);
  if (g_held) {
    for (const HeldMessage& message : *g_held) {
      const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
      qt_message_output(message.type, context, message.text);
    }
  }
  g_held = nullptr;
}

}  // namespace

DisplayChoice ChooseDisplay(const DisplayEnvironment& environment) {
  if (!environment.qpa_platform.empty()) {
    if (FirstPlatform(environment.qpa_platform) == "xcb" && !environment.x_reachable()) {
      return {false, "", "no display"};
    }
    return {true, "", ""};
  }
  if (!environment.display.empty() && environment.x_reachable()) return {true, "xcb", ""};
  if (!environment.wayland_display.empty() && environment.wayland_plugin()) return {true, "wayland", ""};
  return {false, "", "no display"};
}

DisplayEnvironment ProcessDisplayEnvironment() {
  DisplayEnvironment environment;
  environment.qpa_platform = Environment("QT_QPA_PLATFORM");
  environment.display = Environment("DISPLAY");
  environment.wayland_display = Environment("WAYLAND_DISPLAY");
  environment.x_reachable = &XServerReachable;
  environment.wayland_plugin = &WaylandPluginInstalled;
  return environment;
}

namespace {

// The connection that found the X server reachable, kept open until the
// toolkit has made its own: an X server that resets when its last client
// leaves (Xvfb, a bare X without a desktop) would otherwise be resetting,
// and refuse connections, just when the toolkit connects.
struct ProbeConnection {
  void* connection = nullptr;
  void (*disconnect)(void*) = nullptr;
};
ProbeConnection g_probe;

void CloseProbeConnection() {
  if (g_probe.connection != nullptr) g_probe.disconnect(g_probe.connection);
  g_probe = {};
}

}  // namespace

bool XServerReachable() {
  CloseProbeConnection();
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
  const auto has_error = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
  bool reachable = false;
  if (connect && has_error && disconnect) {
    void* connection = connect(nullptr, nullptr);
    // xcb_connect never returns null; a failed connection reports an error.
    reachable = connection != nullptr && has_error(connection) == 0;
    if (reachable) {
      g_probe = {connection, disconnect};
    } else if (connection != nullptr) {
      disconnect(connection);
    }
  }
  // libxcb stays loaded: the toolkit's X plugin needs it next.
  return reachable;
}

std::unique_ptr<QApplication> StartApplication(std::string* reason) {
  const DisplayChoice choice = ChooseDisplay(ProcessDisplayEnvironment());
  if (!choice.usable) {
    CloseProbeConnection();
    *reason = choice.reason;
    return nullptr;
  }

  // The application object keeps references to argc and argv for its whole
  // life.
  static std::string platform;
  static char name[] = "morvane";
  static char platform_option[] = "-platform";
  static char* argv[4] = {};
  static int argc = 0;
  platform = choice.platform;
  argc = 0;
  argv[argc++] = name;
  if (!platform.empty()) {
    argv[argc++] = platform_option;
    argv[argc++] = platform.data();
  }
  argv[argc] = nullptr;

  std::vector<HeldMessage> held;
  g_held = &held;
  g_previous_handler = qInstallMessageHandler(&HoldStartupMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  ReleaseHeldMessages();
  CloseProbeConnection();

  if (QGuiApplication::primaryScreen() == nullptr) {
    *reason = "no display";
    return nullptr;
  }
  // Closing a dialog while the viewer is not up must not end anything.
  QApplication::setQuitOnLastWindowClosed(false);
  return app;
}

}  // namespace morvane
