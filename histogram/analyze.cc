#include "histogram/analyze.h"

#include <optional>

#include "histogram/count.h"
#include "histogram/pe_probe.h"
#include "histogram/render.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/raster.h"

namespace morvane {
namespace {

// Share of `part` in `whole` as a percentage, rounded half to even.
std::int64_t Percent(std::int64_t part, std::int64_t whole) {
  const double quotient = static_cast<double>(part) / static_cast<double>(whole);
  const double p = quotient * 100.0;
  return RoundHalfEven(p);
}

// Draws the histogram of `range` of the open file, or an image with its
// captions only when there is no range.
bool DrawRange(InputFile& file, const std::optional<DataRange>& range, const std::u32string& caption,
               std::int64_t file_size) {
  if (!range) {
    CreateHistogram(nullptr, caption, 0);
    return true;
  }
  ByteCounts counts{};
  if (!CountFileRange(file.Descriptor(), file.Length(), range->offset, range->size, counts)) return false;
  CreateHistogram(&counts, caption, Percent(range->size, file_size));
  return true;
}

}  // namespace

AnalyzeStatus AnalyzeFile(const std::string& path) {
  const std::int64_t size = FileSize(path);
  if (size < 0) return AnalyzeStatus::kCantOpen;
  if (size == 0) return AnalyzeStatus::kEmpty;

  InputFile file;
  if (!file.Open(path)) return AnalyzeStatus::kCantOpen;
  ByteCounts whole{};
  if (!CountFileRange(file.Descriptor(), file.Length(), 0, file.Length(), whole)) return AnalyzeStatus::kReadError;
  CreateHistogram(&whole, DecodeDisplayName(LastPathComponent(path)), 100);

  const int sections = HistogramSectionCount(path);
  for (int i = 0; i < sections; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    if (!DrawRange(file, ReadSectionData(path, index), DecodeWindows1252(GetSectionName(path, index)), size)) {
      return AnalyzeStatus::kReadError;
    }
  }
  if (sections > 0) {
    if (const auto rest = ReadRestData(path)) {
      if (!DrawRange(file, rest, U"***REST***", size)) return AnalyzeStatus::kReadError;
    }
  }
  return AnalyzeStatus::kOk;
}

}  // namespace morvane
