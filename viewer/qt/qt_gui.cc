/*
 * Shows viewer windows and hands questions to a Prompts object, the toolkit's own dialogs unless
 * the constructor was given another. Each window shown stays in windows_, and the newest becomes
 * the parent of later messages, Yes/No questions and save dialogs. Showing a window blocks in a
 * local event loop until its first close request.
 */
#include "viewer/qt/qt_gui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

namespace morvane {

void RunViewerWindow(ViewerWindow& window) {
  QEventLoop loop;
  window.SetCloseRequestHandler([&loop] { loop.quit(); });
  window.ShowCentred();
  // A request made during ShowCentred quits a loop that is not running yet, and as the window
  // reports only one, exec would never return.
  if (!window.CloseRequested()) loop.exec();
  window.SetCloseRequestHandler({});
}

QtGui::QtGui(std::unique_ptr<QApplication> app, Prompts* prompts)
    : app_(std::move(app)), prompts_(prompts ? prompts : &real_prompts_) {}

QtGui::~QtGui() {
  // Windows first: they belong to the application object.
  windows_.clear();
}

std::string QtGui::AskOpenFile(const std::string& title) { return prompts_->AskOpenFile(nullptr, title); }

void QtGui::ShowMessage(const std::string& title, const std::string& text) {
  prompts_->ShowMessage(LastWindow(), title, text);
}

bool QtGui::ShowViewerUntilClosed(const ViewerModel& model) {
  auto window = std::make_unique<ViewerWindow>(model);
  ViewerWindow& shown = *window;
  // Kept before the loop runs so that it stays on screen whatever follows.
  windows_.push_back(std::move(window));
  RunViewerWindow(shown);
  return true;
}

bool QtGui::AskYesNo(const std::string& title, const std::string& text) {
  return prompts_->AskYesNo(LastWindow(), title, text);
}

std::string QtGui::AskSaveFile(const std::string& title) { return prompts_->AskSaveFile(LastWindow(), title); }

QWidget* QtGui::LastWindow() const { return windows_.empty() ? nullptr : windows_.back().get(); }

}  // namespace morvane
