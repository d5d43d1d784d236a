// Encoding an image in memory as BMP, PNG or JPEG: the same bytes the
// program writes to its image files.
#pragma once

#include <string>

#include "morvane/image.h"

namespace morvane {

enum class ImageFormat { kBmp, kPng, kJpeg };

// Encodes `image`: BMP uncompressed 24-bit; PNG 8-bit RGB, not interlaced,
// no row filtering, compression level 9; JPEG with libjpeg defaults and
// quality = clamp(setting, 0, 10) * 10. False on failure (an image without
// pixels, or the encoder failed).
bool EncodeImage(const Image& image, ImageFormat format, int setting, std::string* out);

}  // namespace morvane
