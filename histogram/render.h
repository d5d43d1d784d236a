// Drawing one histogram image and its thumbnail.
#pragma once

#include <cstdint>
#include <string_view>

#include "histogram/count.h"

namespace morvane {

inline constexpr int kHistogramWidth = 256;
inline constexpr int kHistogramHeight = 200;
inline constexpr int kThumbnailWidth = 50;
inline constexpr int kThumbnailHeight = 39;
// The thumbnail of histogram image k is image k + kThumbnailOffset.
inline constexpr int kThumbnailOffset = 100;

struct RenderState {
  std::int64_t LastHistogramImage = -1;  // number of the last image made
};
RenderState& Render();
void ResetRender();

// Draws the next histogram image (number LastHistogramImage + 1) from
// `counts`, or with no plots when `counts` is null, with `caption` and
// "{percent}%" in the top right corner, and its thumbnail. Returns the
// image number.
int CreateHistogram(const ByteCounts* counts, std::u32string_view caption, std::int64_t percent);
// Draws the same histogram image under `number` (replacing any image there),
// without a thumbnail and without moving LastHistogramImage.
void DrawHistogram(int number, const ByteCounts* counts, std::u32string_view caption, std::int64_t percent);

// Nearest integer with halves to the even neighbour.
std::int64_t RoundHalfEven(double value);

}  // namespace morvane
