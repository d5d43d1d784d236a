// The page of one file: its name, size and SHA-256, the entropy along the
// file with each section's raw range marked, and every histogram with its
// full name, entropy and share of the file, in one image.
#pragma once

#include "core/analysis/analyze.h"
#include "core/render/image.h"
#include "core/render/render.h"

namespace morvane {

// The page is this wide whatever the file; its height grows with the
// number of histograms.
inline constexpr int kSheetWidth = 1064;
inline constexpr int kSheetColumns = 4;

// Draws the page of `analysis` into `image`, reusing its pixel buffer; the
// histograms' bars on `scale`. Without an entropy profile the strip says
// so and stays empty.
void DrawSheet(const FileAnalysis& analysis, Image& image, BarScale scale = BarScale::kLinear);

}  // namespace morvane
