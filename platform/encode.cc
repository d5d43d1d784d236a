// Placeholder until the encoders land.
#include "platform/raster.h"

namespace morvane {
bool EncodeImage(const Image&, ImageFormat, int, std::string*) { return false; }
bool SaveImage(int, const std::string&, ImageFormat, int) { return false; }
}  // namespace morvane
