// The GUI of a run on the toolkit: the open-file dialog, the message box and
// the primitives of the viewer window's closing save prompt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "viewer/gui.h"
#include "viewer/layout.h"
#include "viewer/qt/prompts.h"
#include "viewer/qt/viewer_window.h"

class QApplication;

namespace morvane {

// Shows `window` centred and runs the toolkit's event loop until its first
// close request; the window then stays on screen, inert.
void RunViewerWindow(ViewerWindow& window);

class QtGui final : public Gui {
 public:
  // `app` may be null when the caller owns the application object (tests);
  // `prompts` null means the real dialogs.
  QtGui(std::unique_ptr<QApplication> app, Prompts* prompts);
  ~QtGui() override;

  std::string AskOpenFile(const std::string& title) override;
  void ShowMessage(const std::string& title, const std::string& text) override;

  // The viewer windows shown so far; they stay until the GUI is destroyed.
  const std::vector<std::unique_ptr<ViewerWindow>>& Windows() const { return windows_; }

 private:
  bool ShowViewerUntilClosed(const ViewerModel& model) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  std::string AskSaveFile(const std::string& title) override;

  // The parent of the questions: the last viewer window shown, if any.
  QWidget* LastWindow() const;

  std::unique_ptr<QApplication> app_;
  QtPrompts real_prompts_;
  Prompts* prompts_;
  std::vector<std::unique_ptr<ViewerWindow>> windows_;
};

}  // namespace morvane
