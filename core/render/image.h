// 24-bit RGB images as plain values, drawn with one-pixel lines and text in
// the built-in font, and resized with area averaging. Whoever holds an image
// owns it; nothing here keeps images of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "morvane/image.h"

namespace morvane {

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kRed{255, 0, 0};

// Makes `image` a black width x height image. Its pixel buffer is reused,
// so an image drawn again and again never asks the system for new memory.
void CreateImage(Image& image, int width, int height);

// The first byte of row `y` of `image`.
inline const std::uint8_t* ImageRow(const Image& image, int y) {
  return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3;
}

// Paints one pixel; coordinates outside the image are ignored.
void PutPixel(Image& image, int x, int y, Rgb colour);

// Draws a one-pixel line; both end points are painted, pixels outside the
// image are left out.
void DrawLine(Image& image, int x0, int y0, int x1, int y1, Rgb colour);

struct TextExtent {
  int width = 0;
  int height = 0;
};

// Width and height of `text` in the built-in font (DejaVu Sans Bold, 1-bit,
// 16-pixel line height); 0 and 0 for "".
TextExtent MeasureText(std::u32string_view text);
// Draws `text` with its top left corner at (x, y); only the glyphs' own
// pixels are painted, in `colour`. Anything outside the image is clipped.
void DrawText(Image& image, int x, int y, std::u32string_view text, Rgb colour);

// Resizes `image` to width x height with area averaging: every target pixel
// is the exact area-weighted mean of the source pixels it covers. Nothing
// for a size that is not positive; an empty image becomes a black one.
void ResizeImage(Image& image, int width, int height);

}  // namespace morvane
