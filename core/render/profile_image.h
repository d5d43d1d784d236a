// The entropy along a file as a 256 x 200 picture, the size of a histogram
// image, with one byte range of the file marked: the viewer shows it in
// place of the histogram of that range.
#pragma once

#include <cstdint>
#include <vector>

#include "core/render/image.h"

namespace morvane {

// Background of the columns that hold bytes of the marked range.
inline constexpr Rgb kProfileRangeColour{0, 0, 128};
// The entropy of each column, as a bar from the bottom edge.
inline constexpr Rgb kProfileBarColour = kGreen;
// The line of 8 bits per byte, the most entropy a byte can have.
inline constexpr Rgb kProfileGridColour{96, 96, 96};
// Bar height of 8 bits per byte; the rows above it hold the caption.
inline constexpr int kProfileFullHeight = 160;

// Draws the profile `entropy` (bits per byte of consecutive windows of
// `window` bytes of a file of `file_size` bytes) across 256 columns, each
// column the highest entropy of the windows it covers, with the columns
// covering bytes of [range_offset, range_offset + range_size) (clipped to
// the file) marked. A range that lies wholly outside the file marks
// nothing. An empty profile gives the frame and caption only.
Image DrawProfileImage(const std::vector<double>& entropy, std::int64_t window, std::int64_t file_size,
                       std::int64_t range_offset, std::int64_t range_size);

// The file offsets column `x` of a profile image covers: [*first, *end).
void ProfileColumnSpan(int x, std::int64_t file_size, std::int64_t* first, std::int64_t* end);

}  // namespace morvane
