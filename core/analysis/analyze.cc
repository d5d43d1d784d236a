#include "core/analysis/analyze.h"

#include <optional>

#include "core/count/count_kernels.h"
#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "core/render/text_codec.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"

namespace morvane {
namespace {

// Gives `plan` the range to count, or leaves it with captions only when
// there is no range.
void PlanRange(HistogramPlan& plan, const std::optional<DataRange>& range, std::int64_t file_size) {
  if (!range) return;
  plan.has_data = true;
  plan.percent = Percent(range->size, file_size);
}

// Counts the ranges of every plan that has data, with a progress line
// while that takes a while. With `digest`, the bytes of the whole-file
// range are digested as they are counted.
bool CountPlans(InputFile& file, std::vector<HistogramPlan>& plans, std::optional<ProgressOutput> progress_output,
                Sha256* digest, int* read_error) {
  std::uint64_t total = 0;
  for (const HistogramPlan& plan : plans) {
    if (plan.has_data) total += static_cast<std::uint64_t>(plan.size);
  }
  CountingProgress progress(total, std::move(progress_output));
  CountFileOptions options;
  options.progress = progress.Counter();
  options.read_error = read_error;
  for (HistogramPlan& plan : plans) {
    if (digest != nullptr && plan.kind == HistogramKind::kFile) {
      options.in_order = [digest](const std::uint8_t* data, std::size_t size) { digest->Update(data, size); };
    } else {
      options.in_order = nullptr;
    }
    if (plan.has_data &&
        !CountFileRangeWith(file, file.Length(), plan.offset, plan.size, plan.counts, options)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::int64_t Percent(std::int64_t part, std::int64_t whole) {
  const double quotient = static_cast<double>(part) / static_cast<double>(whole);
  const double p = quotient * 100.0;
  return RoundHalfEven(p);
}

AnalyzeStatus AnalyzeFile(const std::string& path, FileAnalysis* analysis, std::optional<ProgressOutput> progress,
                          bool digest) {
  *analysis = FileAnalysis{};
  analysis->path = path;
  std::vector<HistogramPlan>& plans = analysis->plans;
  InputFile file;
  if (!file.Open(path)) {
    analysis->error = file.OpenError();
    return AnalyzeStatus::kCantOpen;
  }
  // Size, layout and counts all come from this one descriptor.
  const std::int64_t size = file.Length();
  if (size == 0) return AnalyzeStatus::kEmpty;
  analysis->identity = file.Identity();
  analysis->size = size;

  HistogramPlan& whole = plans.emplace_back();
  whole.kind = HistogramKind::kFile;
  whole.has_data = true;
  whole.caption = DecodeDisplayName(LastPathComponent(path));
  whole.percent = 100;
  whole.size = size;

  analysis->layout = ReadPeLayout(file);
  const FileLayout& layout = analysis->layout;
  analysis->is_pe = IsPEFile(layout);
  analysis->header = layout.header;
  const int sections = HistogramSectionCount(layout);
  for (int i = 0; i < sections; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    const SectionFields& entry = layout.entries[static_cast<std::size_t>(i)];
    HistogramPlan& plan = plans.emplace_back();
    plan.kind = HistogramKind::kSection;
    plan.caption = DecodeWindows1252(entry.name);
    plan.section_name = entry.name;
    plan.offset = entry.pointer;
    plan.size = entry.size;
    plan.virtual_address = entry.virtual_address;
    plan.virtual_size = entry.virtual_size;
    plan.characteristics = entry.characteristics;
    plan.full_name = entry.long_name ? DecodeDisplayName(*entry.long_name) : plan.caption;
    if (!analysis->entry_section && layout.header.entry_point && SectionHolds(entry, *layout.header.entry_point)) {
      analysis->entry_section = plans.size() - 1;
    }
    PlanRange(plan, ReadSectionData(layout, index), size);
  }
  if (sections > 0) {
    if (const auto rest = ReadRestData(layout)) {
      HistogramPlan& plan = plans.emplace_back();
      plan.kind = HistogramKind::kRest;
      plan.caption = U"***REST***";
      plan.offset = rest->offset;
      plan.size = rest->size;
      PlanRange(plan, rest, size);
    }
  }
  // Every range is known before counting starts, so a progress line can
  // tell how much of the whole work is done.
  std::optional<Sha256> sha256;
  if (digest) sha256.emplace();
  if (!CountPlans(file, plans, std::move(progress), sha256 ? &*sha256 : nullptr, &analysis->error)) {
    return AnalyzeStatus::kReadError;
  }
  if (sha256) analysis->sha256 = sha256->HexDigest();
  return AnalyzeStatus::kOk;
}

AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans) {
  FileAnalysis analysis;
  const AnalyzeStatus status = AnalyzeFile(path, &analysis, std::nullopt, false);
  *plans = std::move(analysis.plans);
  if (status != AnalyzeStatus::kOk && status != AnalyzeStatus::kReadError) plans->clear();
  return status;
}

void DrawPlan(const HistogramPlan& plan, Image& image, BarScale scale) {
  DrawHistogram(image, plan.has_data ? &plan.counts : nullptr, plan.caption, plan.percent, scale);
}

HistogramImages DrawHistograms(const FileAnalysis& analysis, BarScale scale) {
  HistogramImages images;
  images.images.reserve(analysis.plans.size());
  for (const HistogramPlan& plan : analysis.plans) {
    CreateHistogram(images, plan.has_data ? &plan.counts : nullptr, plan.caption, plan.percent, scale);
  }
  return images;
}

}  // namespace morvane
