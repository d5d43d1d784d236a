// The numbers behind the viewer's picture, the same on every backend: the
// readout under the mouse, the scale key and the profile key. Each backend
// maps its own mouse and key events onto these and shows what they give.
// Nothing here includes a toolkit header.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/render/profile_image.h"
#include "viewer/gui.h"
#include "viewer/navigation.h"

namespace morvane {

// `numerator / denominator` as a percentage with two decimals ("2.35%"),
// rounded half up, whatever the process's locale.
inline std::string PercentText(std::uint64_t numerator, std::uint64_t denominator) {
  if (denominator == 0) return "0.00%";
  const auto hundredths = static_cast<std::uint64_t>(
      std::floor(static_cast<long double>(numerator) * 10000.0L / static_cast<long double>(denominator) + 0.5L));
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%02llu%%", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

// Bits per byte with two decimals ("7.91"), whatever the locale.
inline std::string EntropyText(double bits) {
  const auto hundredths = static_cast<long long>(std::floor(std::clamp(bits, 0.0, 8.0) * 100.0 + 0.5));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, hundredths % 100);
  return text;
}

// The byte values of `counts` from the most frequent down, equal counts in
// byte order: the order of the lower half of a histogram image.
inline std::array<int, 256> BytesByCount(const ByteCounts& counts) {
  std::array<int, 256> order{};
  for (int i = 0; i < 256; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return counts[static_cast<std::size_t>(a)] > counts[static_cast<std::size_t>(b)];
  });
  return order;
}

// What the main image shows and what the scale and profile keys change.
class ViewerView {
 public:
  explicit ViewerView(const ViewerModel& model) : scale_(model.scale) {}

  BarScale Scale() const { return scale_; }
  bool ShowsProfile() const { return profile_; }

  // Acts on the scale or the profile key; true when the picture changed
  // (the main image, and for the scale the thumbnails, are to be redrawn).
  // A key whose pictures the model lacks does nothing.
  bool Toggle(ViewerKey key, const ViewerModel& model) {
    if (key == ViewerKey::kScale && !model.other_scale.empty()) {
      scale_ = scale_ == BarScale::kLinear ? BarScale::kLogarithmic : BarScale::kLinear;
      return true;
    }
    if (key == ViewerKey::kProfile && !model.profile.empty()) {
      profile_ = !profile_;
      return true;
    }
    return false;
  }

  // The histogram images in the scale now shown.
  const std::vector<Image>& Histograms(const ViewerModel& model) const {
    return scale_ == model.scale || model.other_scale.empty() ? model.histograms : model.other_scale;
  }

  // The main image for histogram `shown`: the histogram in the scale now
  // shown, or the entropy profile with the histogram's range marked.
  Image MainImage(const ViewerModel& model, int shown) const {
    const auto index = static_cast<std::size_t>(shown);
    if (profile_) {
      const ViewerModel::Range range = index < model.ranges.size() ? model.ranges[index] : ViewerModel::Range{};
      return DrawProfileImage(model.profile, model.profile_window, model.file_size, range.offset, range.size);
    }
    const std::vector<Image>& images = Histograms(model);
    return shown >= 0 && index < images.size() ? images[index] : Image{};
  }

  // The readout for the mouse at (x, y) over the main image while
  // histogram `shown` is shown; "" where there is nothing to read.
  // Over the upper half of a histogram, column x is byte value x; over the
  // lower half, it is the byte of rank x + 1 by count. Over the profile,
  // it is the part of the file the column covers and its highest entropy.
  std::string Readout(const ViewerModel& model, int shown, int x, int y) const {
    if (x < 0 || x >= kHistogramWidth || y < 0 || y >= kHistogramHeight || shown < 0) return "";
    if (profile_) return ProfileReadout(model, x);
    const auto index = static_cast<std::size_t>(shown);
    if (index >= model.ranges.size() || !model.ranges[index].has_data) return "";
    const ByteCounts& counts = model.ranges[index].counts;
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts) total += count;
    if (total == 0) return "";
    std::string text;
    int byte = x;
    if (y >= kHistogramHeight / 2) {
      byte = BytesByCount(counts)[static_cast<std::size_t>(x)];
      text = "rank " + std::to_string(x + 1) + ": ";
    }
    const std::uint64_t count = counts[static_cast<std::size_t>(byte)];
    char value[24];
    std::snprintf(value, sizeof value, "byte 0x%02X (%d)", static_cast<unsigned>(byte), byte);
    return text + value + ": " + std::to_string(count) + " of " + std::to_string(total) + " bytes, " +
           PercentText(count, total);
  }

 private:
  static std::string ProfileReadout(const ViewerModel& model, int x) {
    if (model.profile.empty() || model.profile_window <= 0) return "";
    std::int64_t first = 0;
    std::int64_t end = 0;
    ProfileColumnSpan(x, model.file_size, &first, &end);
    if (end <= first) return "";
    const auto points = static_cast<std::int64_t>(model.profile.size());
    const std::int64_t from = std::min(first / model.profile_window, points - 1);
    const std::int64_t to = std::min((end - 1) / model.profile_window, points - 1);
    double highest = 0;
    for (std::int64_t i = from; i <= to; ++i) highest = std::max(highest, model.profile[static_cast<std::size_t>(i)]);
    char span[64];
    std::snprintf(span, sizeof span, "bytes 0x%llX-0x%llX", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(end - 1));
    return std::string(span) + ": entropy " + EntropyText(highest) + " bits per byte";
  }

  BarScale scale_;
  bool profile_ = false;
};

// The viewer model of an analysis, drawn in `scale`, with the other scale,
// the counts and the entropy profile for the keys and the readout.
inline ViewerModel MakeViewerModel(const FileAnalysis& analysis, BarScale scale) {
  ViewerModel model;
  model.is_pe = analysis.is_pe;
  model.scale = scale;
  model.histograms = DrawHistograms(analysis, scale).images;
  model.other_scale =
      DrawHistograms(analysis, scale == BarScale::kLinear ? BarScale::kLogarithmic : BarScale::kLinear).images;
  model.thumbnails = model.histograms.size() > 1;
  for (const HistogramPlan& plan : analysis.plans) {
    model.ranges.push_back({plan.has_data, plan.counts, plan.offset, plan.size});
  }
  model.file_size = analysis.size;
  if (analysis.profile) {
    model.profile_window = analysis.profile->window;
    model.profile = analysis.profile->entropy;
  }
  return model;
}

}  // namespace morvane
