// How the wheel and the keys move through the thumbnail column, the same on
// every viewer backend. Nothing here includes a toolkit header: each
// backend maps its own wheel and key events onto these.
#pragma once

#include <algorithm>
#include <cstdint>

#include "viewer/layout.h"

namespace morvane {

// One notch of a mouse wheel, as both toolkits count it (eighths of a
// degree, 15 degrees a notch).
inline constexpr int kWheelNotch = 120;

// Turns wheel movement into pixels of the thumbnail column: one notch is
// one thumbnail, a part of a notch (a high-resolution wheel, a touchpad)
// the same part of a thumbnail. What is left below a pixel is kept for the
// next movement in the same direction.
class WheelScroller {
 public:
  // Pixels to scroll up for `delta` (positive: the wheel turned away from
  // the user, so the column moves towards its start; negative: the other
  // way).
  int PixelsUp(int delta) {
    if ((delta > 0 && remainder_ < 0) || (delta < 0 && remainder_ > 0)) remainder_ = 0;
    remainder_ += static_cast<std::int64_t>(delta) * kThumbnailPitch;
    const std::int64_t pixels = remainder_ / kWheelNotch;
    remainder_ -= pixels * kWheelNotch;
    return static_cast<int>(pixels);
  }

 private:
  std::int64_t remainder_ = 0;
};

// What the keys of the viewer window ask for.
// kScale switches between the linear and the logarithmic scale, kProfile
// between the histogram and the entropy profile (see viewer/numbers.h).
enum class ViewerKey { kNone, kPrevious, kNext, kFirst, kLast, kClose, kScale, kProfile };

// The histogram to show after `key` when `shown` is shown and there are
// `count` thumbnails: one back or on, or the first or the last, never past
// either end. -1 when the key chooses none (no thumbnails, or not a key
// that moves).
inline int HistogramAfterKey(ViewerKey key, int shown, int count) {
  if (count <= 0) return -1;
  const int last = count - 1;
  switch (key) {
    case ViewerKey::kPrevious: return std::clamp(shown - 1, 0, last);
    case ViewerKey::kNext: return std::clamp(shown + 1, 0, last);
    case ViewerKey::kFirst: return 0;
    case ViewerKey::kLast: return last;
    case ViewerKey::kNone:
    case ViewerKey::kClose:
    case ViewerKey::kScale:
    case ViewerKey::kProfile:
      break;
  }
  return -1;
}

// The scroll position of the column (the inner area's pixel row at the top
// of the visible 200 pixels) that shows thumbnail `thumbnail` whole,
// moving as little as possible from `position`. A thumbnail's place is its
// button and the pixel below it, so that a column scrolled to its end
// stays at its end. The caller clamps the result to the scroll range.
inline int ScrollPositionShowing(int thumbnail, int position) {
  const int top = kThumbnailPitch * thumbnail;
  if (top < position) return top;
  if (top + kThumbnailPitch > position + kWindowHeight) return top + kThumbnailPitch - kWindowHeight;
  return position;
}

}  // namespace morvane
