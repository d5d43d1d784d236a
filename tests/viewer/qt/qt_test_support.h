// Shared pieces of the Qt viewer tests: the application object on the
// offscreen platform, pixmap comparison, and prompts answered from a script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "core/render/image.h"
#include "tests/viewer/fake_viewer.h"
#include "viewer/qt/prompts.h"

class QWidget;

namespace morvane::test {

// Compares a shown pixmap with an image, pixel by pixel.
bool SameImage(const QImage& shown, const Image& expected);

struct AskedPrompt {
  PromptKind kind;
  QWidget* parent;
  bool parent_visible;  // the parent window was on screen when asked
};

class ScriptedPrompts final : public Prompts {
 public:
  explicit ScriptedPrompts(std::vector<ExpectedPrompt> script) : script_(std::move(script)) {}

  std::string AskOpenFile(QWidget* parent, const std::string& title) override;
  std::string AskSaveFile(QWidget* parent, const std::string& title) override;
  bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) override;
  void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) override;

  const std::vector<AskedPrompt>& asked() const { return asked_; }

 private:
  const ExpectedPrompt* Next(PromptKind kind, QWidget* parent, const std::string& title, const std::string& text);

  PromptScript script_;
  std::vector<AskedPrompt> asked_;
};

}  // namespace morvane::test
