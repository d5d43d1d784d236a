#include "tests/viewer/qt_test_support.h"

#include <cstdlib>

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  char name_[16] = "viewer_test";
  char* argv_[2] = {name_, nullptr};
  int argc_ = 1;
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

Image SolidImage(int width, int height, Rgb colour) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = colour.r;
    image.pixels[i + 1] = colour.g;
    image.pixels[i + 2] = colour.b;
  }
  return image;
}

const char* KindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::kOpenFile: return "open-file dialog";
    case PromptKind::kSaveFile: return "save-file dialog";
    case PromptKind::kYesNo: return "Yes/No box";
    case PromptKind::kMessage: return "message box";
  }
  return "?";
}

}  // namespace

Rgb HistogramColour(int k) {
  return {static_cast<std::uint8_t>(40 + 20 * k), static_cast<std::uint8_t>(200 - 15 * k),
          static_cast<std::uint8_t>(7 * k)};
}

FakeHistograms MakeHistograms(bool is_pe, int count, bool with_thumbnails) {
  FakeHistograms fake;
  fake.is_pe = is_pe;
  for (int k = 0; k < count; ++k) {
    fake.histograms.push_back(SolidImage(256, 200, HistogramColour(k)));
    if (with_thumbnails) fake.thumbnails.push_back(SolidImage(50, 39, HistogramColour(k)));
  }
  return fake;
}

ViewerModel FakeHistograms::Model() const {
  ViewerModel model;
  model.is_pe = is_pe;
  for (const Image& image : histograms) model.histograms.push_back(&image);
  for (const Image& image : thumbnails) model.thumbnails.push_back(&image);
  return model;
}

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

ScriptedPrompts::~ScriptedPrompts() {
  for (const ExpectedPrompt& missing : script_) {
    ADD_FAILURE() << "expected " << KindName(missing.kind) << " \"" << missing.title << "\" was not shown";
  }
}

const ExpectedPrompt* ScriptedPrompts::Next(PromptKind kind, QWidget* parent, const std::string& title,
                                            const std::string& text) {
  asked_.push_back({kind, parent, parent != nullptr && parent->isVisible()});
  if (script_.empty() || script_.front().kind != kind) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << " \"" << title << "\" " << text;
    return nullptr;
  }
  current_ = script_.front();
  script_.pop_front();
  EXPECT_EQ(current_.title, title);
  EXPECT_EQ(current_.text, text);
  return &current_;
}

std::string ScriptedPrompts::AskOpenFile(QWidget* parent, const std::string& title) {
  const ExpectedPrompt* answer = Next(PromptKind::kOpenFile, parent, title, "");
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
