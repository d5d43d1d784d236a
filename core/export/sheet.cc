#include "core/export/sheet.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/count/entropy.h"

namespace morvane {
namespace {

constexpr int kMargin = 8;
constexpr int kLine = 16;  // the built-in font's line height
constexpr int kStripWidth = kSheetWidth - 2 * kMargin;
constexpr int kStripHeight = 96;  // 12 pixels per bit of entropy
constexpr int kLanes = 4;         // rows of section labels under the strip
constexpr int kCellWidth = kHistogramWidth + kMargin;
constexpr int kCellHeight = kHistogramHeight + 2 * kLine + kMargin;

constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kFrame{80, 80, 80};
constexpr Rgb kGrid{40, 40, 40};
constexpr Rgb kEntropyColour{255, 200, 0};
// Neighbouring sections take turns with these, so that adjacent ranges
// stay apart.
constexpr Rgb kSectionColours[] = {{0, 200, 255}, {255, 96, 255}, {96, 255, 96}, {255, 128, 64}};

std::u32string Ascii(std::string_view text) { return std::u32string(text.begin(), text.end()); }

// `value` with two decimals, the same on every system and locale.
std::string TwoDecimals(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

// `text` cut to fit `width` pixels, ending in "..." when it was cut.
std::u32string FitText(std::u32string_view text, int width) {
  if (MeasureText(text).width <= width) return std::u32string(text);
  std::u32string cut(text);
  while (!cut.empty() && MeasureText(cut + U"...").width > width) cut.pop_back();
  return cut + U"...";
}

void FillRect(Image& image, int x0, int y0, int x1, int y1, Rgb colour) {
  for (int y = y0; y <= y1; ++y) DrawLine(image, x0, y, x1, y, colour);
}

void FrameRect(Image& image, int x0, int y0, int x1, int y1, Rgb colour) {
  DrawLine(image, x0, y0, x1, y0, colour);
  DrawLine(image, x0, y1, x1, y1, colour);
  DrawLine(image, x0, y0, x0, y1, colour);
  DrawLine(image, x1, y0, x1, y1, colour);
}

// Copies `from` into `into` with its top left corner at (x, y).
void Paste(Image& into, const Image& from, int x, int y) {
  if (!HasPixels(from)) return;
  for (int row = 0; row < from.height; ++row) {
    for (int col = 0; col < from.width; ++col) PutPixel(into, x + col, y + row, from.At(col, row));
  }
}

// The strip column (0 ... kStripWidth) where file offset `offset` lies.
int StripColumn(std::int64_t offset, std::int64_t size) {
  if (size <= 0 || offset <= 0) return 0;
  if (offset >= size) return kStripWidth;
  return static_cast<int>(static_cast<long double>(offset) * kStripWidth / static_cast<long double>(size));
}

// The rows the strip takes: its title, the strip in its frame, and the
// marks and labels of the ranges when there are any.
int StripHeight(const FileAnalysis& analysis) {
  bool ranges = false;
  for (const HistogramPlan& plan : analysis.plans) ranges = ranges || (plan.kind != HistogramKind::kFile && plan.has_data);
  return kLine + 2 + kStripHeight + 1 + 3 + (ranges ? 6 + kLanes * kLine : 4);
}

// The entropy profile with its frame, grid and the marks of every section
// and rest range, starting at row `top`; returns the first row below it.
int DrawStrip(const FileAnalysis& analysis, Image& image, int top) {
  std::string title = "Entropy along the file, 0 to 8 bits per byte";
  if (analysis.profile) title += ", windows of " + std::to_string(analysis.profile->window) + " bytes";
  DrawText(image, kMargin, top, Ascii(title), kGrey);
  const int y0 = top + kLine + 2;
  const int y1 = y0 + kStripHeight + 1;  // the frame; bars stand on y1 - 1
  const int x0 = kMargin - 1;
  const int x1 = kMargin + kStripWidth;
  for (int bits = 2; bits < 8; bits += 2) {
    const int y = y1 - 1 - bits * kStripHeight / 8;
    DrawLine(image, x0 + 1, y, x1 - 1, y, kGrid);
  }
  const std::int64_t size = analysis.size;
  if (analysis.profile && analysis.profile->window > 0 && size > 0) {
    const EntropyProfile& profile = *analysis.profile;
    for (int c = 0; c < kStripWidth; ++c) {
      // The point that holds the column's first byte.
      const std::int64_t offset =
          static_cast<std::int64_t>(static_cast<long double>(c) * static_cast<long double>(size) / kStripWidth);
      const std::size_t i = static_cast<std::size_t>(offset / profile.window);
      if (i >= profile.entropy.size()) continue;
      const double e = std::clamp(profile.entropy[i], 0.0, 8.0);
      const int height = static_cast<int>(RoundHalfEven(e * kStripHeight / 8.0));
      if (height > 0) DrawLine(image, kMargin + c, y1 - 1, kMargin + c, y1 - height, kEntropyColour);
    }
  } else {
    DrawText(image, kMargin + 8, y0 + 8, U"not computed", kGrey);
  }
  FrameRect(image, x0, y0 - 1, x1, y1, kFrame);
  DrawText(image, x1 - MeasureText(U"8").width - 2, y0, U"8", kGrey);

  // Each range with data: its span as a bar under the strip and a line at
  // its start across the strip, and its name on the first lane where it
  // does not run into the label before it.
  const int bar = y1 + 3;
  int lane_end[kLanes];
  std::fill(std::begin(lane_end), std::end(lane_end), -1);
  std::size_t colour = 0;
  for (std::size_t k = 1; k < analysis.plans.size(); ++k) {
    const HistogramPlan& plan = analysis.plans[k];
    if (!plan.has_data) continue;
    const std::int64_t from = std::max<std::int64_t>(plan.offset, 0);
    const std::int64_t to = plan.size > size - from ? size : from + plan.size;
    if (to <= from) continue;
    const Rgb shade = kSectionColours[colour++ % std::size(kSectionColours)];
    const int a = kMargin + StripColumn(from, size);
    const int b = std::max(a, kMargin + StripColumn(to, size) - 1);
    FillRect(image, a, bar, b, bar + 3, shade);
    DrawLine(image, a, y0, a, y1 - 1, Rgb{static_cast<std::uint8_t>(shade.r / 2), static_cast<std::uint8_t>(shade.g / 2),
                                         static_cast<std::uint8_t>(shade.b / 2)});
    const std::u32string label =
        Ascii(std::to_string(k) + " ") + (plan.kind == HistogramKind::kSection ? plan.full_name : plan.caption);
    // The first lane that is free at the range's start; when none is, the
    // lane that frees first, with the label moved right to where it is
    // free, or shortened to the number when it would not fit there.
    std::u32string text = label;
    int width = MeasureText(text).width;
    int x = std::min(a, kSheetWidth - kMargin - width);
    int lane = 0;
    for (int l = 0; l < kLanes; ++l) {
      if (lane_end[l] < x) {
        lane = l;
        break;
      }
      if (lane_end[l] < lane_end[lane]) lane = l;
    }
    if (lane_end[lane] >= x) {
      x = lane_end[lane] + 1;
      if (x + width > kSheetWidth - kMargin) {
        text = Ascii(std::to_string(k));
        width = MeasureText(text).width;
      }
    }
    if (x + width > kSheetWidth - kMargin) continue;  // no room left on the lanes
    DrawLine(image, a, bar + 4, a, bar + 6 + lane * kLine, shade);
    DrawText(image, x, bar + 6 + lane * kLine, text, shade);
    lane_end[lane] = x + width + 4;
  }
  return top + StripHeight(analysis);
}

}  // namespace

void DrawSheet(const FileAnalysis& analysis, Image& image, BarScale scale) {
  const int count = static_cast<int>(analysis.plans.size());
  const int rows = (count + kSheetColumns - 1) / kSheetColumns;
  const int grid_top = kMargin + 2 * kLine + kMargin + StripHeight(analysis) + kMargin;
  CreateImage(image, kSheetWidth, grid_top + rows * kCellHeight + kMargin);

  // The file: its name, size, SHA-256 and kind.
  const std::u32string name = analysis.plans.empty() ? std::u32string() : analysis.plans[0].caption;
  DrawText(image, kMargin, kMargin, FitText(name, kSheetWidth - 2 * kMargin), kWhite);
  std::string facts = std::to_string(analysis.size) + " bytes";
  if (!analysis.sha256.empty()) facts += "    SHA-256 " + analysis.sha256.substr(0, 16) + "...";
  if (analysis.is_pe) facts += "    PE, " + std::to_string(count - 1) + " further histograms";
  DrawText(image, kMargin, kMargin + kLine, Ascii(facts), kGrey);

  DrawStrip(analysis, image, kMargin + 2 * kLine + kMargin);

  // Every histogram, in image-number order, with what its caption cannot
  // hold: the full name, the entropy and the share of the file.
  Image histogram;
  for (int k = 0; k < count; ++k) {
    const HistogramPlan& plan = analysis.plans[static_cast<std::size_t>(k)];
    const int x = kMargin + (k % kSheetColumns) * kCellWidth;
    const int y = grid_top + (k / kSheetColumns) * kCellHeight;
    DrawPlan(plan, histogram, scale);
    Paste(image, histogram, x, y);
    FrameRect(image, x - 1, y - 1, x + kHistogramWidth, y + kHistogramHeight, kGrid);
    const std::u32string& full = plan.kind == HistogramKind::kSection ? plan.full_name : plan.caption;
    DrawText(image, x, y + kHistogramHeight + 2, FitText(Ascii(std::to_string(k) + "  ") + full, kHistogramWidth),
             kWhite);
    std::string numbers;
    if (plan.has_data) {
      numbers = "entropy " + TwoDecimals(ByteEntropy(plan.counts)) + "    " + std::to_string(plan.percent) +
                "% of the file";
    } else {
      numbers = "no raw data";
    }
    DrawText(image, x, y + kHistogramHeight + 2 + kLine, Ascii(numbers), kGrey);
  }
}

}  // namespace morvane
