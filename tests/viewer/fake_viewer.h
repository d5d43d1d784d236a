// Pieces the viewer tests of both toolkits share: made-up histogram images
// and a script of the questions a test expects, with their answers, where
// every question nobody expected fails the test. Nothing here includes a
// toolkit header.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/gui.h"
#include "platform/raster.h"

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

enum class PromptKind { kOpenFile, kSaveFile, kYesNo, kMessage };

struct ExpectedPrompt {
  PromptKind kind;
  std::string title;
  std::string text;    // Yes/No and message boxes only
  std::string path;    // answer of a file dialog ("" = cancelled)
  bool yes = false;    // answer of a Yes/No box
};

class PromptScript {
 public:
  explicit PromptScript(std::vector<ExpectedPrompt> script) : script_(script.begin(), script.end()) {}
  // Fails the test when a scripted question was never asked.
  ~PromptScript();
  PromptScript(const PromptScript&) = delete;
  PromptScript& operator=(const PromptScript&) = delete;

  // The next scripted answer, checked against what was asked; nullptr (and
  // a failure) when the question was not expected.
  const ExpectedPrompt* Next(PromptKind kind, const std::string& title, const std::string& text);

 private:
  std::deque<ExpectedPrompt> script_;
  ExpectedPrompt current_{};
};

}  // namespace morvane::test
