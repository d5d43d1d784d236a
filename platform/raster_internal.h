// Shared between the raster image store, the text renderer and the encoders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/raster.h"

namespace morvane {

// The image under `number` for drawing, or nullptr.
Image* FindImageForDrawing(int number);
// Paints one pixel; coordinates outside the image are ignored.
void PutPixel(Image& image, int x, int y, Rgb colour);

// The first byte of row `y` of `image`.
inline const std::uint8_t* ImageRow(const Image& image, int y) {
  return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3;
}

// The platform's encoders. Both get a well-formed, non-empty image.
// PNG: 8 bits per channel RGB, not interlaced, no row filtering, deflate
// level 9.
bool EncodePng(const Image& image, std::string* out);
// JPEG with the encoder's defaults and `quality` (0..100).
bool EncodeJpeg(const Image& image, int quality, std::string* out);

}  // namespace morvane
