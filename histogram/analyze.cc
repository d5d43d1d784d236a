#include "histogram/analyze.h"

#include <optional>

#include "histogram/pe_probe.h"
#include "histogram/render.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/raster.h"

namespace morvane {
namespace {

// Plans the histogram of `range` of the open file, or one with captions
// only when there is no range.
bool PlanRange(InputFile& file, const std::optional<DataRange>& range, std::u32string caption,
               std::int64_t file_size, std::vector<HistogramPlan>* plans) {
  HistogramPlan& plan = plans->emplace_back();
  plan.caption = std::move(caption);
  if (!range) return true;
  plan.has_data = true;
  plan.percent = Percent(range->size, file_size);
  return CountFileRange(file.Descriptor(), file.Length(), range->offset, range->size, plan.counts);
}

}  // namespace

std::int64_t Percent(std::int64_t part, std::int64_t whole) {
  const double quotient = static_cast<double>(part) / static_cast<double>(whole);
  const double p = quotient * 100.0;
  return RoundHalfEven(p);
}

AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans) {
  plans->clear();
  const std::int64_t size = FileSize(path);
  if (size < 0) return AnalyzeStatus::kCantOpen;
  if (size == 0) return AnalyzeStatus::kEmpty;

  InputFile file;
  if (!file.Open(path)) return AnalyzeStatus::kCantOpen;
  HistogramPlan& whole = plans->emplace_back();
  whole.has_data = true;
  whole.caption = DecodeDisplayName(LastPathComponent(path));
  whole.percent = 100;
  if (!CountFileRange(file.Descriptor(), file.Length(), 0, file.Length(), whole.counts)) {
    return AnalyzeStatus::kReadError;
  }

  const int sections = HistogramSectionCount(path);
  for (int i = 0; i < sections; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    if (!PlanRange(file, ReadSectionData(path, index), DecodeWindows1252(GetSectionName(path, index)), size, plans)) {
      return AnalyzeStatus::kReadError;
    }
  }
  if (sections > 0) {
    if (const auto rest = ReadRestData(path)) {
      if (!PlanRange(file, rest, U"***REST***", size, plans)) return AnalyzeStatus::kReadError;
    }
  }
  return AnalyzeStatus::kOk;
}

AnalyzeStatus AnalyzeFile(const std::string& path) {
  std::vector<HistogramPlan> plans;
  const AnalyzeStatus status = MeasureFile(path, &plans);
  if (status != AnalyzeStatus::kOk) return status;
  for (const HistogramPlan& plan : plans) {
    CreateHistogram(plan.has_data ? &plan.counts : nullptr, plan.caption, plan.percent);
  }
  return status;
}

}  // namespace morvane
