// Images as plain values: 24-bit RGB pixels the caller owns, and the
// histogram images of one analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, R G B per pixel

  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// True when the image is not empty and its pixel buffer matches its size:
// only such an image is drawn on screen or encoded.
bool HasPixels(const Image& image);

inline constexpr int kHistogramWidth = 256;
inline constexpr int kHistogramHeight = 200;
inline constexpr int kThumbnailWidth = 50;
inline constexpr int kThumbnailHeight = 39;

// The histogram images of one analysis: image k is images[k] (0 the whole
// file, then the sections in table order, then the rest). The numbers mean
// nothing outside this value.
struct HistogramImages {
  std::int64_t LastHistogramImage = -1;  // number of the last image made
  std::vector<Image> images;
};

// How a count becomes a bar height. Linear: count / largest count.
// Logarithmic: ln(1 + count) / ln(1 + largest count), so that counts far
// below the largest (every byte beside a flood of 0x00) still show; a count
// of 0 stays 0 and the largest count still fills its half.
enum class BarScale { kLinear, kLogarithmic };

}  // namespace morvane
