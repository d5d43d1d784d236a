#include "viewer/win32/gui.h"

namespace morvane::win32 {

void RunViewerWindow(ViewerWindow& window) {
  window.ShowCentred();
  MSG message;
  while (!window.CloseRequested()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT belongs to whoever runs the outermost loop: put it back.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Win32Gui::Win32Gui(Prompts* prompts, CreateWindowFunction create, NoWindowHandler on_no_window)
    : system_prompts_(on_no_window),
      prompts_(prompts ? prompts : &system_prompts_),
      create_(create),
      on_no_window_(on_no_window) {
  // One window pixel is one screen pixel: the histograms are shown exactly
  // as exported, not stretched by the system's display scaling.
  SetProcessDPIAware();
}

Win32Gui::~Win32Gui() { windows_.clear(); }

std::string Win32Gui::AskOpenFile(const std::string& title) {
  // Without a desktop to show it on, the system's dialog would only look
  // cancelled.
  std::string error;
  if (!CanCreateWindows(create_, &error)) {
    on_no_window_(error);
    return "";
  }
  return prompts_->AskOpenFile(nullptr, title);
}

void Win32Gui::ShowMessage(const std::string& title, const std::string& text) {
  prompts_->ShowMessage(LastWindow(), title, text);
}

bool Win32Gui::ShowViewerUntilClosed(const ViewerModel& model) {
  std::string error;
  std::unique_ptr<ViewerWindow> window = ViewerWindow::Create(model, create_, &error);
  if (!window) {
    on_no_window_(error);
    return false;
  }
  ViewerWindow& shown = *window;
  // Kept before the loop runs so that it stays on screen whatever follows.
  windows_.push_back(std::move(window));
  RunViewerWindow(shown);
  return true;
}

bool Win32Gui::AskYesNo(const std::string& title, const std::string& text) {
  return prompts_->AskYesNo(LastWindow(), title, text);
}

std::string Win32Gui::AskSaveFile(const std::string& title) { return prompts_->AskSaveFile(LastWindow(), title); }

HWND Win32Gui::LastWindow() const { return windows_.empty() ? nullptr : windows_.back()->Handle(); }

}  // namespace morvane::win32
