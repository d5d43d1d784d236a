#include "platform/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "platform/raster_internal.h"

namespace morvane {
namespace {

// One numbered image. A copy is not made when it is asked for but when the
// copy is first read: until then the slot only says which image it copies
// and which resizes follow. A run without a window never reads its
// thumbnails, so it never pays for them. Before the source of a pending copy
// changes, the copy is made, so it always shows the source as it was.
struct Slot {
  Image image;
  bool pending = false;
  int source = 0;                             // while pending: the image copied
  std::vector<std::pair<int, int>> resizes;   // while pending: sizes, in order
  int dependents = 0;                         // pending copies of this image
};

// The process-wide images, in one place: ReleaseImages resets it all.
struct RasterState {
  std::map<int, Slot> images;
  // The pixel buffer of the last image released, kept for the next image
  // made: an export that draws, writes and releases one image after another
  // keeps using the same memory instead of asking the system for fresh
  // pages each time.
  std::vector<std::uint8_t> spare_pixels;
};

RasterState& State() {
  static RasterState state;
  return state;
}

std::map<int, Slot>& Images() { return State().images; }
std::vector<std::uint8_t>& SparePixels() { return State().spare_pixels; }

Slot* FindSlot(int number) {
  auto& images = Images();
  const auto it = images.find(number);
  return it == images.end() ? nullptr : &it->second;
}

void ResizeNow(Image& image, int width, int height);

// Makes the pending copy in `slot` now.
void Materialize(Slot& slot) {
  if (!slot.pending) return;
  Slot& source = Images().at(slot.source);  // a source outlives its pending copies
  slot.image = source.image;
  --source.dependents;
  slot.pending = false;
  for (const auto& [width, height] : slot.resizes) ResizeNow(slot.image, width, height);
  slot.resizes.clear();
}

// Called before image `number` changes: makes its pending copies.
void BeforeChange(Slot& slot, int number) {
  if (slot.dependents == 0) return;
  for (auto& [n, other] : Images()) {
    if (other.pending && other.source == number) Materialize(other);
  }
}

// Drops what `slot` was, before it is given a new image.
void Forget(Slot& slot, int number) {
  BeforeChange(slot, number);
  if (slot.pending) {
    --Images().at(slot.source).dependents;
    slot.pending = false;
    slot.resizes.clear();
  }
}

// Per-axis weights of an exact box filter from `from` source pixels to `to`
// target pixels: in units where the source axis is `from * to` long, source
// pixel s covers [s*to, (s+1)*to) and target pixel t covers [t*from,
// (t+1)*from). The weight is the length of the overlap.
struct AxisWeight {
  int source;
  int weight;
};

std::vector<std::vector<AxisWeight>> BoxWeights(int from, int to) {
  std::vector<std::vector<AxisWeight>> weights(static_cast<std::size_t>(to));
  for (int t = 0; t < to; ++t) {
    const long long lo = static_cast<long long>(t) * from;
    const long long hi = lo + from;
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

Image* FindImageForDrawing(int number) {
  Slot* slot = FindSlot(number);
  if (!slot) return nullptr;
  Materialize(*slot);
  BeforeChange(*slot, number);
  return &slot->image;
}

void PutPixel(Image& image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
  image.pixels[i] = colour.r;
  image.pixels[i + 1] = colour.g;
  image.pixels[i + 2] = colour.b;
}

void CreateImage(int number, int width, int height) {
  Image image;
  image.width = width > 0 ? width : 0;
  image.height = height > 0 ? height : 0;
  image.pixels = std::move(SparePixels());
  SparePixels() = {};
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
  Slot& slot = Images()[number];
  Forget(slot, number);
  slot.image = std::move(image);
}

const Image* FindImage(int number) {
  Slot* slot = FindSlot(number);
  if (!slot) return nullptr;
  Materialize(*slot);
  return &slot->image;
}

void ReleaseImage(int number) {
  Slot* slot = FindSlot(number);
  if (!slot) return;
  Forget(*slot, number);
  if (slot->image.pixels.capacity() > SparePixels().capacity()) SparePixels() = std::move(slot->image.pixels);
  Images().erase(number);
}

void ReleaseImages() { State() = RasterState{}; }

void DrawLine(int number, int x0, int y0, int x1, int y1, Rgb colour) {
  Image* image = FindImageForDrawing(number);
  if (!image) return;
  if (x0 == x1) {
    // A vertical line (every bar of a histogram): the clipped run of rows,
    // one store per pixel down the column.
    if (x0 < 0 || x0 >= image->width) return;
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
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    PutPixel(*image, x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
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

void CopyImage(int from, int to) {
  Slot* source = FindSlot(from);
  if (!source || from == to) return;
  Slot& target = Images()[to];
  // Makes `from` first when it is a pending copy of `to`.
  Forget(target, to);
  // A copy of a pending copy copies the same source.
  const int origin = source->pending ? source->source : from;
  std::vector<std::pair<int, int>> resizes = source->resizes;
  target.image = Image{};
  target.pending = true;
  target.source = origin;
  target.resizes = std::move(resizes);
  ++Images().at(origin).dependents;
}

void ResizeImage(int number, int width, int height) {
  Slot* slot = FindSlot(number);
  if (!slot || width <= 0 || height <= 0) return;
  BeforeChange(*slot, number);
  if (slot->pending) {
    slot->resizes.emplace_back(width, height);
    return;
  }
  ResizeNow(slot->image, width, height);
}

namespace {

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
  const unsigned long long area = static_cast<unsigned long long>(sw) * static_cast<unsigned long long>(sh);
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
        out.pixels[(static_cast<std::size_t>(t) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((sum + area / 2) / area);
      }
    }
  }
  *image = std::move(out);
}

}  // namespace

}  // namespace morvane
