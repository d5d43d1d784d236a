// Shared pieces of the viewer tests: the application object on the
// offscreen platform, made-up histogram images, and prompts answered from a
// script where every question nobody expected fails the test.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "app/gui.h"
#include "platform/raster.h"
#include "viewer/prompts.h"

class QWidget;

namespace morvane::test {

// Histograms and thumbnails in distinct solid colours: histogram k is
// HistogramColour(k) everywhere.
struct FakeHistograms {
  bool is_pe = false;
  std::vector<Image> histograms;
  std::vector<Image> thumbnails;
  ViewerModel Model() const;
};
Rgb HistogramColour(int k);
// `count` histograms; thumbnails only when `with_thumbnails`.
FakeHistograms MakeHistograms(bool is_pe, int count, bool with_thumbnails);

// Compares a shown pixmap with an image, pixel by pixel.
bool SameImage(const QImage& shown, const Image& expected);

enum class PromptKind { kOpenFile, kSaveFile, kYesNo, kMessage };

struct ExpectedPrompt {
  PromptKind kind;
  std::string title;
  std::string text;    // Yes/No and message boxes only
  std::string path;    // answer of a file dialog ("" = cancelled)
  bool yes = false;    // answer of a Yes/No box
};

struct AskedPrompt {
  PromptKind kind;
  QWidget* parent;
  bool parent_visible;  // the parent window was on screen when asked
};

class ScriptedPrompts final : public Prompts {
 public:
  explicit ScriptedPrompts(std::vector<ExpectedPrompt> script) : script_(script.begin(), script.end()) {}
  // Fails the test when a scripted question was never asked.
  ~ScriptedPrompts() override;

  std::string AskOpenFile(QWidget* parent, const std::string& title) override;
  std::string AskSaveFile(QWidget* parent, const std::string& title) override;
  bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) override;
  void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) override;

  const std::vector<AskedPrompt>& asked() const { return asked_; }

 private:
  // The next scripted answer, checked against what was asked; nullptr (and
  // a failure) when the question was not expected.
  const ExpectedPrompt* Next(PromptKind kind, QWidget* parent, const std::string& title, const std::string& text);

  std::deque<ExpectedPrompt> script_;
  ExpectedPrompt current_{};
  std::vector<AskedPrompt> asked_;
};

}  // namespace morvane::test
