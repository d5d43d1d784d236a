// Drawing one histogram image, the images of one analysis in image-number
// order, and the thumbnail of an image.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/count/count.h"
#include "core/render/image.h"

namespace morvane {

// Draws the next histogram image of `images` (number LastHistogramImage + 1)
// from `counts`, or with no plots when `counts` is null, with `caption` and
// "{percent}%" in the top right corner. Returns the image number.
int CreateHistogram(HistogramImages& images, const ByteCounts* counts, std::u32string_view caption,
                    std::int64_t percent, BarScale scale = BarScale::kLinear);
// Draws the same histogram into `image`, replacing what it showed and
// reusing its pixel buffer.
void DrawHistogram(Image& image, const ByteCounts* counts, std::u32string_view caption, std::int64_t percent,
                   BarScale scale = BarScale::kLinear);

// The 50 x 39 thumbnail of `image`, area-averaged; an empty image for an
// image without pixels.
Image MakeThumbnail(const Image& image);

// Nearest integer with halves to the even neighbour.
std::int64_t RoundHalfEven(double value);

}  // namespace morvane
