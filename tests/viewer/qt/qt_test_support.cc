/*
 * Sets up one offscreen QApplication for the test binary, compares Qt images with the program's
 * own, and answers prompts from a script. Each prompt goes through ScriptedPrompts::Next, which
 * records who asked and then takes the next answer from the PromptScript.
 */
#include "tests/viewer/qt/qt_test_support.h"

#include <memory>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace morvane::test {
namespace {

// One application object for the whole test binary, on the offscreen
// platform so that no display is needed.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must come before the QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // Otherwise closing the last window in one test would ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they are members that outlive app_.
  char name_[16] = "viewer_test";
  char* argv_[2] = {name_, nullptr};
  int argc_ = 1;
  std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, before any test runs; GoogleTest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool SameImage(const QImage& shown, const Image& expected) {
  if (shown.width() != expected.width || shown.height() != expected.height) return false;
  const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      const Rgb want = expected.At(x, y);
      if (qRed(pixel) != want.r || qGreen(pixel) != want.g || qBlue(pixel) != want.b) return false;
    }
  }
  return true;
}

const ExpectedPrompt* ScriptedPrompts::Next(PromptKind kind, QWidget* parent, const std::string& title,
                                            const std::string& text) {
  // Recorded before the script is consulted, so unexpected questions are listed too. Visibility is
  // noted now because the window may be closed by the time a test looks.
  asked_.push_back({kind, parent, parent != nullptr && parent->isVisible()});
  return script_.Next(kind, title, text);
}

std::string ScriptedPrompts::AskOpenFile(QWidget* parent, const std::string& title) {
  const ExpectedPrompt* answer = Next(PromptKind::kOpenFile, parent, title, "");
  // An unexpected question returns the same "" as a cancelled dialog, but the script has then
  // failed the test.
  return answer ? answer->path : "";
}

std::string ScriptedPrompts::AskSaveFile(QWidget* parent, const std::string& title) {
  const ExpectedPrompt* answer = Next(PromptKind::kSaveFile, parent, title, "");
  return answer ? answer->path : "";
}

bool ScriptedPrompts::AskYesNo(QWidget* parent, const std::string& title, const std::string& text) {
  const ExpectedPrompt* answer = Next(PromptKind::kYesNo, parent, title, text);
  return answer != nullptr && answer->yes;
}

void ScriptedPrompts::ShowMessage(QWidget* parent, const std::string& title, const std::string& text) {
  Next(PromptKind::kMessage, parent, title, text);
}

}  // namespace morvane::test
