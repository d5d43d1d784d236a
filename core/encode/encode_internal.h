// The encoders each platform provides: libpng and libjpeg on POSIX systems
// (encode_posix.cc), zlib and the Windows Imaging Component on Windows
// (encode_win.cc). BMP is written in encode.cc on every platform.
#pragma once

#include <string>

#include "core/render/image.h"

namespace morvane {

// Both get a well-formed, non-empty image.
// PNG: 8 bits per channel RGB, not interlaced, no row filtering, deflate
// level 9.
bool EncodePng(const Image& image, std::string* out);
// JPEG with the encoder's defaults and `quality` (0..100).
bool EncodeJpeg(const Image& image, int quality, std::string* out);

}  // namespace morvane
