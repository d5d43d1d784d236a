// Draws the program's icon: the histogram morvane makes of INPUT, centred
// on a square black 256 x 256 canvas, written as PNG to OUTPUT.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "morvane/morvane.h"

int main(int argc, char** argv) {
  using namespace morvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT.png\n", argv[0]);
    return 2;
  }
  FileAnalysis analysis;
  if (AnalyzeFile(argv[1], AnalyzeOptions{}, &analysis) != AnalyzeStatus::kOk) {
    std::fprintf(stderr, "%s: cannot analyse %s\n", argv[0], argv[1]);
    return 1;
  }
  Image histogram;
  DrawPlan(analysis.plans[0], histogram);
  Image icon;
  icon.width = icon.height = 256;
  if (histogram.width != icon.width || histogram.height > icon.height) return 1;
  icon.pixels.assign(256 * 256 * 3, 0);
  const int top = (icon.height - histogram.height) / 2;
  const std::size_t row_bytes = static_cast<std::size_t>(histogram.width) * 3;
  for (int y = 0; y < histogram.height; ++y) {
    std::copy_n(histogram.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes),
                row_bytes, icon.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y + top) * row_bytes));
  }
  std::string png;
  if (!EncodeImage(icon, ImageFormat::kPng, 0, &png)) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return out.good() ? 0 : 1;
}
