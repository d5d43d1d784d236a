#include "viewer/qt_gui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

namespace morvane {

void RunViewerWindow(ViewerWindow& window, std::string* save_file, Prompts& prompts) {
  QEventLoop loop;
  window.SetCloseRequestHandler([&loop] { loop.quit(); });
  window.ShowCentred();
  if (!window.CloseRequested()) loop.exec();
  window.SetCloseRequestHandler({});

  if (!save_file->empty()) return;
  if (!prompts.AskYesNo(&window, kSavePromptTitle, kSavePromptText)) return;
  *save_file = prompts.AskSaveFile(&window, kSaveDialogTitle);
}

QtGui::QtGui(std::unique_ptr<QApplication> app, Prompts* prompts)
    : app_(std::move(app)), prompts_(prompts ? prompts : &real_prompts_) {}

QtGui::~QtGui() {
  // Windows first: they belong to the application object.
  windows_.clear();
}

std::string QtGui::AskOpenFile(const std::string& title) { return prompts_->AskOpenFile(nullptr, title); }

void QtGui::ShowMessage(const std::string& title, const std::string& text) {
  prompts_->ShowMessage(windows_.empty() ? nullptr : windows_.back().get(), title, text);
}

void QtGui::ShowViewer(const ViewerModel& model, std::string* save_file) {
  auto window = std::make_unique<ViewerWindow>(model);
  ViewerWindow& shown = *window;
  // Kept before the loop runs so that it stays on screen whatever follows.
  windows_.push_back(std::move(window));
  RunViewerWindow(shown, save_file, *prompts_);
}

}  // namespace morvane
