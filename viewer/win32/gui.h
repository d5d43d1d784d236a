// The GUI of a run on Windows: the open-file dialog, the message box and the
// primitives of the viewer window's closing save prompt, all with the
// system's own windows and common dialogs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/gui.h"
#include "viewer/win32/prompts.h"
#include "viewer/win32/viewer_window.h"

namespace morvane::win32 {

// Shows `window` centred and runs the message loop, which sleeps until the
// next message, until the window's first close request; the window then
// stays on screen, inert.
void RunViewerWindow(ViewerWindow& window);

class Win32Gui final : public Gui {
 public:
  // `prompts` null means the system's dialogs; `create` null means
  // CreateWindowExW. A viewer window or system dialog that cannot be shown
  // goes to `on_no_window`.
  Win32Gui(Prompts* prompts, CreateWindowFunction create, NoWindowHandler on_no_window);
  ~Win32Gui() override;

  std::string AskOpenFile(const std::string& title) override;
  void ShowMessage(const std::string& title, const std::string& text) override;

  // The viewer windows shown so far; they stay until the GUI is destroyed.
  const std::vector<std::unique_ptr<ViewerWindow>>& Windows() const { return windows_; }

 private:
  // A window that cannot be created goes to `on_no_window` and nothing is
  // asked after it.
  bool ShowViewerUntilClosed(const ViewerModel& model) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  std::string AskSaveFile(const std::string& title) override;

  // The owner of the questions: the last viewer window shown, if any.
  HWND LastWindow() const;

  SystemPrompts system_prompts_;
  Prompts* prompts_;
  CreateWindowFunction create_;
  NoWindowHandler on_no_window_;
  std::vector<std::unique_ptr<ViewerWindow>> windows_;
};

}  // namespace morvane::win32
