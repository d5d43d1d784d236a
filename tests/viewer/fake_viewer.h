// Pieces the viewer tests of both toolkits share: made-up histogram images
// and a script of the questions a test expects, with their answers, where
// every question nobody expected fails the test. Nothing here includes a
// toolkit header.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "viewer/gui.h"

namespace morvane::test {

// Histograms and thumbnails in distinct solid colours: histogram k is
// HistogramColour(k) everywhere, and so is its thumbnail, which the window
// makes from it.
struct FakeHistograms {
  bool is_pe = false;
  std::vector<Image> histograms;
  std::vector<Image> thumbnails;
  ViewerModel Model() const;
};
Rgb HistogramColour(int k);
// `count` histograms; thumbnails only when `with_thumbnails`.
FakeHistograms MakeHistograms(bool is_pe, int count, bool with_thumbnails);

// Three PE histograms with thumbnails where image 1 is missing (so is its
// thumbnail) and histogram 2's pixel buffer disagrees with its size: the
// window must show both as empty.
struct DamagedHistograms {
  DamagedHistograms();
  FakeHistograms fake;
  ViewerModel model;
};

// Windows without thumbnails: a file without "MZ", and an "MZ" file whose
// section count gives none. The PE test alone widens the window.
struct FrameCase {
  const char* name;
  bool is_pe;
  int width;  // of the client area
};
inline constexpr FrameCase kFrameCases[] = {{"not a PE", false, 256}, {"PE without sections", true, 336}};

// Thumbnail columns: how many buttons (n + 1) and how far the column
// scrolls (inner height 40 * (n + 1) minus the visible 200).
struct LayoutCase {
  const char* name;
  int thumbnails;
  int scroll_range;
};
inline constexpr LayoutCase kLayoutCases[] = {
    {"3 sections and rest", 5, 0}, {"3 sections, no rest", 4, 0}, {"6 sections and rest", 8, 120}, {"6 thumbnails", 6, 40}};

// A PE file with 20 sections and bytes after the last: 22 thumbnails, a
// column of 880 pixels that scrolls by 680.
inline constexpr int kManyThumbnails = 22;

// Wheel turns over the column, one case after the other on the same window
// (starting at the top): `turns` turns of `delta` (120 a notch, negative
// towards the user), then the scroll position and the first thumbnail
// wholly in sight.
struct WheelStep {
  const char* name;
  int delta;
  int turns;
  int position;
  int first_visible;
};
inline constexpr WheelStep kWheelSteps[] = {
    {"5 notches down show thumbnails 5 to 9", -120, 5, 200, 5},
    {"a third of a notch, three times", -40, 3, 240, 6},
    {"half a notch down", -60, 1, 260, 7},
    {"half a notch up", 60, 1, 240, 6},
    {"not past the end", -120, 30, 680, 17},
    {"not past the start", 120, 30, 0, 0},
    {"three turns of 1/120 notch make a pixel", -1, 3, 1, 1},
    {"a notch up from there", 120, 1, 0, 0},
};

// The keys that move through the histograms, as each toolkit names them.
enum class TestKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

// Keys pressed one after another on a window with kManyThumbnails, after a
// click on thumbnail 3: `notches` wheel notches down first, then the key;
// then the histogram shown (its button the one disabled) and the first
// thumbnail wholly in sight.
struct KeyStep {
  const char* name;
  int notches;
  TestKey key;
  int shown;
  int first_visible;
};
inline constexpr KeyStep kKeySteps[] = {
    {"Down from 3", 0, TestKey::kDown, 4, 0},
    {"Down to a thumbnail below the column's end", 0, TestKey::kDown, 5, 1},
    {"Page Up", 0, TestKey::kPageUp, 4, 1},
    {"Page Down", 0, TestKey::kPageDown, 5, 1},
    {"End shows the rest", 0, TestKey::kEnd, 21, 17},
    {"Down at the last stays", 0, TestKey::kDown, 21, 17},
    {"Up", 0, TestKey::kUp, 20, 17},
    {"Home", 0, TestKey::kHome, 0, 0},
    {"Up at the first stays", 0, TestKey::kUp, 0, 0},
    {"Down after scrolling away", 10, TestKey::kDown, 1, 1},
    {"End after scrolling away", 2, TestKey::kEnd, 21, 17},
    {"Home scrolls back", 0, TestKey::kHome, 0, 0},
};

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

// The closing save prompt: the save path on entry, the questions expected
// with their answers, and the save path after. `chosen` is the path the
// save dialog answers with in the case that picks one.
struct SavePromptCase {
  const char* name;
  std::string given;
  std::vector<ExpectedPrompt> script;
  std::string result;
};
std::vector<SavePromptCase> SavePromptCases(const std::string& chosen);

// A whole run's questions in order: the open-file dialog (answered with
// `input`), the closing save prompt (Yes, then `save`) and the unsupported
// format's message box for a .gif `save`.
std::vector<ExpectedPrompt> RunPromptScript(const std::string& input, const std::string& save);

}  // namespace morvane::test

namespace morvane::test {

// A model with numbers behind its pictures, drawn by the real drawing code:
// a 2048-byte PE file whose whole-file histogram counts 1000 bytes 0x00,
// 48 bytes 0x41 and 1000 bytes 0xFF, and one section over bytes 512 ...
// 1535 counting 1024 bytes 0x41; the profile has eight 256-byte windows of
// entropies 0, 1, ..., 7.
ViewerModel NumbersModel();

}  // namespace morvane::test
