// Shared between the raster image store, the text renderer and the encoders.
#pragma once

#include "platform/raster.h"

namespace morvane {

// The image under `number` for drawing, or nullptr.
Image* FindImageForDrawing(int number);
// Paints one pixel; coordinates outside the image are ignored.
void PutPixel(Image& image, int x, int y, Rgb colour);

}  // namespace morvane
