/*
 * Turns each image column into a span of file offsets, and that span into the entropy windows it
 * touches, whose highest value sets the bar height. Later drawing covers earlier drawing, so the
 * range background goes down before the bar of the same column, and the grid line and caption
 * follow.
 */
#include "core/render/profile_image.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/render/render.h"

namespace morvane {

// The end of one column is computed like the start of the next, so in larger files the spans meet
// without gaps: 1000 bytes give [0, 3), then [3, 7).
void ProfileColumnSpan(int x, std::int64_t file_size, std::int64_t* first, std::int64_t* end) {
  // Sizes stay far below 2^63 / 256, so the products cannot overflow.
  const std::int64_t size = std::max<std::int64_t>(file_size, 0);
  *first = size * x / kHistogramWidth;
  *end = size * (x + 1) / kHistogramWidth;
  // A file shorter than 256 bytes: every column still shows the byte it
  // falls on.
  if (*end <= *first && size > 0) *end = std::min(*first + 1, size);
}

Image DrawProfileImage(const std::vector<double>& entropy, std::int64_t window, std::int64_t file_size,
                       std::int64_t range_offset, std::int64_t range_size) {
  Image image;
  CreateImage(image, kHistogramWidth, kHistogramHeight);
  const int floor_y = kHistogramHeight - 1;
  const int full_y = floor_y - kProfileFullHeight;

  // The marked range, clipped to the file, as [begin, stop).
  const std::int64_t begin = std::clamp<std::int64_t>(range_offset, 0, std::max<std::int64_t>(file_size, 0));
  std::int64_t stop = begin;
  if (range_size > 0 && range_offset < file_size) {
    // Offsets come sign-extended from 32 bits, so the difference cannot
    // overflow.
    stop = range_size >= file_size - range_offset ? file_size : std::max(begin, range_offset + range_size);
  }

  const auto points = static_cast<std::int64_t>(entropy.size());
  for (int x = 0; x < kHistogramWidth; ++x) {
    std::int64_t first = 0;
    std::int64_t end = 0;
    ProfileColumnSpan(x, file_size, &first, &end);
    if (end <= first) continue;
    if (first < stop && begin < end) DrawLine(image, x, full_y, x, floor_y, kProfileRangeColour);
    // Comes after the marking, so a range still shows when there is no profile.
    if (window <= 0 || points == 0) continue;
    const std::int64_t from = std::min(first / window, points - 1);
    // end is exclusive, so the last byte is end - 1; otherwise a column ending on a window
    // boundary would take in the next window. Columns past the last window reuse its value.
    const std::int64_t to = std::min((end - 1) / window, points - 1);
    double highest = 0;
    for (std::int64_t i = from; i <= to; ++i) highest = std::max(highest, entropy[static_cast<std::size_t>(i)]);
    const int height = static_cast<int>(std::lround(std::clamp(highest, 0.0, 8.0) * kProfileFullHeight / 8.0));
    // DrawLine paints both end points, so a height of 0 would still leave a pixel on the floor
    // row.
    if (height > 0) DrawLine(image, x, floor_y, x, floor_y - height + 1, kProfileBarColour);
  }
  for (int x = 0; x < kHistogramWidth; x += 2) PutPixel(image, x, full_y - 1, kProfileGridColour);

  constexpr std::u32string_view kCaption = U"entropy, 0-8 bits";
  DrawText(image, kHistogramWidth - MeasureText(kCaption).width, 0, kCaption, kWhite);
  return image;
}

}  // namespace morvane
