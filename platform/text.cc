// Placeholder until the built-in font lands.
#include "platform/raster.h"

namespace morvane {
TextExtent MeasureText(std::u32string_view text) { return {static_cast<int>(text.size()) * 8, text.empty() ? 0 : 16}; }
void DrawText(int, int, int, std::u32string_view, Rgb) {}
std::u32string DecodeWindows1252(std::string_view text) {
  std::u32string out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}
std::u32string DecodeDisplayName(std::string_view text) { return DecodeWindows1252(text); }
}  // namespace morvane
