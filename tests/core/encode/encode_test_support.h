// Test images and byte readers shared by the encoder tests.
#pragma once

#include <cstdint>
#include <string>

#include "core/encode/encode.h"
#include "core/render/image.h"

namespace morvane::test {

// width x height with a different colour in every pixel.
inline Image Pattern(int width, int height) {
  // Rows are stored top to bottom, three bytes per pixel in R G B order. The casts keep only the
  // low eight bits, so x = 10, y = 5 gives a red of 315 - 256 = 59.
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 31 + y));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 17 + 3));
      image.pixels.push_back(static_cast<std::uint8_t>((x ^ y) * 5 + 128));
    }
  }
  return image;
}

// Each byte goes through unsigned char, since a negative char would set all the higher bits. The
// top byte is widened before its shift because 0x80 << 24 does not fit an int. The caller makes
// sure that at + 3 is inside the string.
inline std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                                    static_cast<unsigned char>(b[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
inline unsigned Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Two adjacent 16-bit fields can be read at once: 00 11 00 3D gives 17 in the upper half and 61 in
// the lower.
inline std::uint32_t Be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 | static_cast<unsigned char>(b[at + 1]) << 16 |
         static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]);
}

}  // namespace morvane::test
