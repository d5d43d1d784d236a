/*
 * Builds viewer models whose pixels and counts are known in advance, and checks the dialogs a
 * viewer asks for against a script. Plain-coloured histograms let a test tell from one pixel which
 * image is shown. PromptScript hands out prepared answers in strict order and reports prompts that
 * are unexpected, differ or never come. The case lists supply such scripts for the save question
 * and for a whole run.
 */
#include "tests/viewer/fake_viewer.h"

#include <gtest/gtest.h>

#include "core/render/render.h"
#include "viewer/layout.h"

namespace morvane::test {
namespace {

Image SolidImage(int width, int height, Rgb colour) {
  Image image;
  image.width = width;
  image.height = height;
  // Three bytes per pixel, rows without padding.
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
  // Reached only for a value outside the enum.
  return "?";
}

}  // namespace

// Each index gets its own colour: 0 gives (40, 200, 0) and 1 gives (60, 185, 7). Up to index 10,
// (240, 50, 70), no channel leaves the byte range.
Rgb HistogramColour(int k) {
  return {static_cast<std::uint8_t>(40 + 20 * k), static_cast<std::uint8_t>(200 - 15 * k),
          static_cast<std::uint8_t>(7 * k)};
}

FakeHistograms MakeHistograms(bool is_pe, int count, bool with_thumbnails) {
  FakeHistograms fake;
  fake.is_pe = is_pe;
  for (int k = 0; k < count; ++k) {
    fake.histograms.push_back(SolidImage(256, 200, HistogramColour(k)));
    // Thumbnails share the index and colour of their histogram. 50 by 39 keeps the shape of 256 by
    // 200, as 200 x 50 / 256 is about 39.
    if (with_thumbnails) fake.thumbnails.push_back(SolidImage(50, 39, HistogramColour(k)));
  }
  return fake;
}

// Histogram 0 stays intact, 1 is empty, and 2 still claims 256 by 200 pixels (153600 bytes) but
// holds 10. `fake` keeps the undamaged images for comparison.
DamagedHistograms::DamagedHistograms() : fake(MakeHistograms(true, 3, true)) {
  model = fake.Model();
  model.histograms[1] = Image{};
  model.histograms[2].pixels.resize(10);  // size and buffer disagree
}

ViewerModel FakeHistograms::Model() const {
  ViewerModel model;
  model.is_pe = is_pe;
  model.histograms = histograms;
  // The model only records whether there are thumbnails; the images themselves stay in the fake.
  model.thumbnails = !thumbnails.empty();
  return model;
}

PromptScript::~PromptScript() {
  // Whatever is still queued was never asked for, and each such prompt fails the test.
  for (const ExpectedPrompt& missing : script_) {
    ADD_FAILURE() << "expected " << KindName(missing.kind) << " \"" << missing.title << "\" was not shown";
  }
}

const ExpectedPrompt* PromptScript::Next(PromptKind kind, const std::string& title, const std::string& text) {
  // A prompt of the wrong kind fails the test, gets no answer and leaves the queue as it was.
  if (script_.empty() || script_.front().kind != kind) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << " \"" << title << "\" " << text;
    return nullptr;
  }
  // Copied out because pop_front destroys the queued entry. The returned pointer refers to this
  // copy, which the next matching call overwrites.
  current_ = script_.front();
  script_.pop_front();
  // A wrong title or text fails the test, but the answer is still returned so that the caller can
  // go on.
  EXPECT_EQ(current_.title, title);
  EXPECT_EQ(current_.text, text);
  return &current_;
}

// Each case pairs a save path given up front and the prompts that should follow with the path that
// should result. A given path asks nothing, "No" shows no dialog, and an empty answer from the
// dialog means cancelled.
std::vector<SavePromptCase> SavePromptCases(const std::string& chosen) {
  const ExpectedPrompt ask_yes{PromptKind::kYesNo, kSavePromptTitle, kSavePromptText, "", true};
  const ExpectedPrompt ask_no{PromptKind::kYesNo, kSavePromptTitle, kSavePromptText, "", false};
  auto save = [](const std::string& path) { return ExpectedPrompt{PromptKind::kSaveFile, kSaveDialogTitle, "", path, false}; };
  return {
      {"save path given", "given.png", {}, "given.png"},
      {"No", "", {ask_no}, ""},
      {"Yes, dialog cancelled", "", {ask_yes, save("")}, ""},
      {"Yes and a path", "", {ask_yes, save(chosen)}, chosen},
  };
}

// The prompts of one run from file choice to error message, in the order they must appear. The
// message text is fixed, so `save` has to name a file whose format is reported as gif.
std::vector<ExpectedPrompt> RunPromptScript(const std::string& input, const std::string& save) {
  return {
      {PromptKind::kOpenFile, "Select a file to generate histogram(s) for", "", input, false},
      {PromptKind::kYesNo, kSavePromptTitle, kSavePromptText, "", true},
      {PromptKind::kSaveFile, kSaveDialogTitle, "", save, false},
      {PromptKind::kMessage, "morvane", "ERROR: Unsupported imageformat \"gif\"", "", false},
  };
}

}  // namespace morvane::test

namespace morvane::test {

ViewerModel NumbersModel() {
  ViewerModel model;
  model.is_pe = true;
  model.thumbnails = true;
  // The counts add up to the range's length: 1000 + 48 + 1000 = 2048 here, and 1024 for the
  // section below.
  ByteCounts file{};
  file[0x00] = 1000;
  file[0x41] = 48;
  file[0xFF] = 1000;
  ByteCounts section{};
  section[0x41] = 1024;
  model.ranges = {{true, file, 0, 2048}, {true, section, 512, 1024}};
  // Draws each range in both scales, so histograms[i] and other_scale[i] show the same counts.
  for (const auto& range : model.ranges) {
    Image linear;
    DrawHistogram(linear, &range.counts, U"range", 50, BarScale::kLinear);
    model.histograms.push_back(linear);
    Image logarithmic;
    DrawHistogram(logarithmic, &range.counts, U"range", 50, BarScale::kLogarithmic);
    model.other_scale.push_back(logarithmic);
  }
  model.file_size = 2048;
  model.profile_window = 256;
  // Eight values, one per window: 2048 / 256 = 8.
  model.profile = {0, 1, 2, 3, 4, 5, 6, 7};
  return model;
}

}  // namespace morvane::test
