/*
 * Keeps pixels as rows of three bytes each, paints points and lines into that buffer, and resizes
 * it with integer arithmetic. Drawing and resizing index the buffer from width and height, so
 * these must agree with its size; CreateImage establishes that and HasPixels tests it. A resize
 * computes overlap weights for each axis, sums across the rows, then down the columns, and divides
 * once by the source area.
 */
#include "core/render/image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace morvane {
namespace {

// Per-axis weights of an exact box filter from `from` source pixels to `to`
// target pixels: in units where the source axis is `from * to` long, source
// pixel s covers [s*to, (s+1)*to) and target pixel t covers [t*from,
// (t+1)*from). The weight is the length of the overlap.
struct AxisWeight {
  int source;
  int weight;
};

// From 3 to 2 pixels, target 0 covers [0, 3) and gets source 0 with weight 2 and source 1 with
// weight 1; target 1 gets source 1 with weight 1 and source 2 with weight 2. The weights of a
// target pixel add up to `from`, which the final division in ResizeNow relies on. Both sizes must
// be positive, since `to` is a divisor.
std::vector<std::vector<AxisWeight>> BoxWeights(int from, int to) {
  std::vector<std::vector<AxisWeight>> weights(static_cast<std::size_t>(to));
  for (int t = 0; t < to; ++t) {
    const long long lo = static_cast<long long>(t) * from;
    const long long hi = lo + from;
    // lo / to is the first source pixel that reaches into the target pixel, so the pixels before
    // it are not scanned.
    for (int s = static_cast<int>(lo / to); s < from && static_cast<long long>(s) * to < hi; ++s) {
      const long long s_lo = static_cast<long long>(s) * to;
      const long long s_hi = s_lo + to;
      const long long overlap = std::min(hi, s_hi) - std::max(lo, s_lo);
      if (overlap > 0) weights[static_cast<std::size_t>(t)].push_back({s, static_cast<int>(overlap)});
    }
  }
  return weights;
}

}  // namespace

// MakeThumbnail asks this before resizing, because ResizeNow reads the buffer without bounds
// checks. An image with no area counts as having no pixels.
bool HasPixels(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const std::uint64_t expected = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 3;
  return image.pixels.size() == expected;
}

void CreateImage(Image& image, int width, int height) {
  // Negative sizes become 0 before the cast to size_t, which would turn them into huge values.
  image.width = width > 0 ? width : 0;
  image.height = height > 0 ? height : 0;
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
}

void PutPixel(Image& image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
  image.pixels[i] = colour.r;
  image.pixels[i + 1] = colour.g;
  image.pixels[i + 2] = colour.b;
}

void DrawLine(Image& image_ref, int x0, int y0, int x1, int y1, Rgb colour) {
  Image* image = &image_ref;
  if (x0 == x1) {
    // A vertical line (every bar of a histogram): the clipped run of rows,
    // one store per pixel down the column.
    if (x0 < 0 || x0 >= image->width) return;
    // These stores bypass PutPixel, so the clipping here is what keeps them inside the buffer. A
    // line wholly above or below the image leaves top > bottom and paints nothing.
    const int top = std::max(std::min(y0, y1), 0);
    const int bottom = std::min(std::max(y0, y1), image->height - 1);
    const std::size_t stride = static_cast<std::size_t>(image->width) * 3;
    std::uint8_t* p = image->pixels.data() + static_cast<std::size_t>(x0) * 3;
    for (int y = top; y <= bottom; ++y) {
      std::uint8_t* q = p + static_cast<std::size_t>(y) * stride;
      q[0] = colour.r;
      q[1] = colour.g;
      q[2] = colour.b;
    }
    return;
  }
  // Bresenham; both end points are painted.
  const int dx = std::abs(x1 - x0);
  // dy is kept negative, so err can hold the balance of both axes in one number.
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    PutPixel(*image, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    // Both tests use the error from before either step, so one round can move diagonally. From (0,
    // 0) to (2, 1), err starts at 1 and the painted pixels are (0, 0), (1, 1) and (2, 1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

namespace {

// Expects a positive width and height, which ResizeImage checks first.
void ResizeNow(Image& target, int width, int height) {
  Image* image = &target;
  if (image->width == 0 || image->height == 0) {
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return;
  }
  const int sw = image->width;
  const int sh = image->height;
  const auto wx = BoxWeights(sw, width);
  const auto wy = BoxWeights(sh, height);
  // Horizontal pass keeps the weighted sums undivided, so the result is the
  // exact area mean, rounded once at the end.
  std::vector<unsigned long long> rows(static_cast<std::size_t>(sh) * static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < sh; ++y) {
    for (int t = 0; t < width; ++t) {
      for (int c = 0; c < 3; ++c) {
        unsigned long long sum = 0;
        for (const auto& w : wx[static_cast<std::size_t>(t)]) {
          sum += static_cast<unsigned long long>(w.weight) *
                 image->pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(w.source)) * 3 + static_cast<std::size_t>(c)];
        }
        rows[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(t)) * 3 + static_cast<std::size_t>(c)] = sum;
      }
    }
  }
  // The weights add up to sw across and sh down, so their products add up to this area.
  const unsigned long long area = static_cast<unsigned long long>(sw) * static_cast<unsigned long long>(sh);
  // The result is built apart from the target, which keeps its old size and pixels until the move
  // at the end.
  Image out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int t = 0; t < height; ++t) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        unsigned long long sum = 0;
        for (const auto& w : wy[static_cast<std::size_t>(t)]) {
          sum += static_cast<unsigned long long>(w.weight) *
                 rows[(static_cast<std::size_t>(w.source) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
        }
        // Adding half the area rounds to nearest with halves upwards: 10 and 13 merged into one
        // pixel give (23 + 1) / 2 = 12. The sum is at most 255 * area, so the quotient fits a
        // byte.
        out.pixels[(static_cast<std::size_t>(t) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((sum + area / 2) / area);
      }
    }
  }
  *image = std::move(out);
}

}  // namespace

void ResizeImage(Image& image, int width, int height) {
  if (width <= 0 || height <= 0) return;
  ResizeNow(image, width, height);
}

}  // namespace morvane
