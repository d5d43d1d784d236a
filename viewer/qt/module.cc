// The entry point of the viewer module, loaded by the program only when a
// run needs a window.
#include <memory>
#include <string>
#include <type_traits>

#include <QApplication>

#include "viewer/gui_module.h"
#include "viewer/qt/application.h"
#include "viewer/qt/qt_gui.h"

extern "C" __attribute__((visibility("default"))) morvane::Gui* MorvaneCreateViewerGui(int version,
                                                                                        std::string* reason) {
  using namespace morvane;
  if (version != kViewerModuleVersion) {
    *reason = "viewer module of another version";
    return nullptr;
  }
  std::unique_ptr<QApplication> app = StartApplication(reason);
  if (!app) return nullptr;
  return new QtGui(std::move(app), nullptr);
}

static_assert(std::is_same_v<decltype(&MorvaneCreateViewerGui), morvane::CreateViewerGuiFunction>);
