#include "core/render/render.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>


namespace morvane {
namespace {

// The value a count is plotted by: the count itself, or ln(1 + count) for
// the logarithmic scale (1 + count is exact in double for any count a file
// can hold).
double ScaledCount(std::uint64_t count, BarScale scale) {
  const double value = static_cast<double>(count);
  return scale == BarScale::kLogarithmic ? std::log(1.0 + value) : value;
}

// Top row of a bar whose base is `base` and whose full height (the largest
// count) is 100 pixels: base - (count / largest) * 100 with both counts
// scaled, each operation rounded to double, then to the nearest integer
// with halves to even.
int BarTop(int base, std::uint64_t count, std::uint64_t largest, BarScale scale) {
  const double quotient = ScaledCount(count, scale) / ScaledCount(largest, scale);
  const double height = quotient * 100.0;
  const double top = static_cast<double>(base) - height;
  return static_cast<int>(RoundHalfEven(top));
}

}  // namespace

std::int64_t RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode, which is round-to-nearest
  // with ties to even unless someone changed it.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

int CreateHistogram(HistogramImages& images, const ByteCounts* counts, std::u32string_view caption,
                    std::int64_t percent, BarScale scale) {
  const int n = static_cast<int>(++images.LastHistogramImage);
  images.images.resize(static_cast<std::size_t>(n) + 1);
  DrawHistogram(images.images[static_cast<std::size_t>(n)], counts, caption, percent, scale);
  return n;
}

Image MakeThumbnail(const Image& image) {
  if (!HasPixels(image)) return Image{};
  Image thumbnail = image;
  ResizeImage(thumbnail, kThumbnailWidth, kThumbnailHeight);
  return thumbnail;
}

void DrawHistogram(Image& image, const ByteCounts* counts, std::u32string_view caption, std::int64_t percent,
                   BarScale scale) {
  CreateImage(image, kHistogramWidth, kHistogramHeight);

  if (counts) {
    ByteCounts sorted = *counts;
    const std::uint64_t largest = *std::max_element(sorted.begin(), sorted.end());
    if (largest > 0) {
      for (int x = 0; x < 256; ++x) {
        DrawLine(image, x, 100, x, BarTop(100, sorted[static_cast<std::size_t>(x)], largest, scale), kGreen);
      }
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      for (int x = 0; x < 256; ++x) {
        DrawLine(image, x, 200, x, BarTop(200, sorted[static_cast<std::size_t>(x)], largest, scale), kRed);
      }
    }
  }

  const TextExtent caption_extent = MeasureText(caption);
  DrawText(image, kHistogramWidth - caption_extent.width, 0, caption, kWhite);
  const std::string percent_text = std::to_string(percent) + "%";
  const std::u32string percent_u32(percent_text.begin(), percent_text.end());
  DrawText(image, kHistogramWidth - MeasureText(percent_u32).width, caption_extent.height, percent_u32, kWhite);
}

}  // namespace morvane
