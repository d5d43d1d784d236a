#include "core/analysis/analyze.h"

#include <atomic>
#include <chrono>
#include <optional>

#include "core/count/count_kernels.h"
#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "core/render/text_codec.h"
#include "platform/byte_source.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/system_error.h"

namespace morvane {
namespace {

// No two progress reports closer together than this.
constexpr std::chrono::milliseconds kReportInterval{100};

// A file up to this size is read whole, with one read, into the caller's
// read buffer, and analysed there: its headers,
// directories and ranges are then read from memory instead of with a system
// call each, and no byte is copied out of the page cache twice.
constexpr auto kWholeReadLimit = static_cast<std::int64_t>(kReadBufferFloor);

// Reads the `length` bytes of `file` into `out`; false unless every one of
// them arrived (a read error, or the file shrank).
bool ReadWhole(const InputFile& file, std::uint8_t* out, std::int64_t length) {
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t n = file.ReadSome(done, out + done, static_cast<std::size_t>(length - done));
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Gives `plan` the range to count, or leaves it with captions only when
// there is no range.
void PlanRange(HistogramPlan& plan, const std::optional<DataRange>& range, std::int64_t file_size) {
  if (!range) return;
  plan.has_data = true;
  plan.percent = Percent(range->size, file_size);
}

bool Cancelled(const AnalyzeOptions& options) {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// Counts the ranges of every plan that has data and the overlay. With
// `digest`, the bytes of the whole-file range are digested as they are
// counted; with `profiler`, they also go into the entropy profile. The
// counting threads add to one counter; the calling thread reports it to
// options.progress between its chunks.
AnalyzeStatus CountPlans(const ByteSource& source, std::vector<HistogramPlan>& plans,
                         const std::optional<DataRange>& overlay, ByteCounts& overlay_counts,
                         const AnalyzeOptions& options, Sha256* digest, EntropyProfiler* profiler, int* read_error,
                         ReadBuffer* buffer) {
  // The overlay is most often the rest after the last section (a symbol
  // table, a certificate): its counts are known then.
  const HistogramPlan* overlay_plan = nullptr;
  for (const HistogramPlan& plan : plans) {
    if (overlay && plan.has_data && plan.offset == overlay->offset && plan.size == overlay->size) overlay_plan = &plan;
  }
  // With a profile, the pass over the whole file keeps the counts of the
  // other ranges too: they are not read again.
  if (profiler != nullptr) {
    std::vector<DataRange> ranges;
    for (const HistogramPlan& plan : plans) {
      if (plan.has_data && plan.kind != HistogramKind::kFile) ranges.push_back({plan.offset, plan.size});
    }
    if (overlay && overlay_plan == nullptr) ranges.push_back(*overlay);
    profiler->KeepRanges(ranges);
  }
  const auto read_again = [profiler](const HistogramPlan& plan) {
    return plan.has_data && (profiler == nullptr || plan.kind == HistogramKind::kFile);
  };
  std::uint64_t total =
      overlay && overlay_plan == nullptr && profiler == nullptr ? static_cast<std::uint64_t>(overlay->size) : 0;
  for (const HistogramPlan& plan : plans) {
    if (read_again(plan)) total += static_cast<std::uint64_t>(plan.size);
  }
  std::atomic<std::uint64_t> done{0};
  CountFileOptions count;
  count.threads = options.threads;
  count.read_error = read_error;
  count.cancel = options.cancel;
  count.buffer = buffer;
  if (options.progress) {
    count.progress = &done;
    count.on_chunk = [&, last = std::chrono::steady_clock::now()]() mutable {
      const auto now = std::chrono::steady_clock::now();
      if (now - last < kReportInterval) return;
      last = now;
      const std::uint64_t so_far = done.load(std::memory_order_relaxed);
      options.progress(so_far < total ? so_far : total, total);
    };
  }
  for (HistogramPlan& plan : plans) {
    if (Cancelled(options)) return AnalyzeStatus::kCancelled;
    if (digest != nullptr && plan.kind == HistogramKind::kFile) {
      count.in_order = [digest](const std::uint8_t* data, std::size_t size) { digest->Update(data, size); };
    } else {
      count.in_order = nullptr;
    }
    count.profiler = plan.kind == HistogramKind::kFile ? profiler : nullptr;
    if (plan.has_data && !read_again(plan) && profiler->RangeCounts(plan.offset, plan.size, plan.counts)) continue;
    if (plan.has_data && !CountFileRangeWith(source, source.Length(), plan.offset, plan.size, plan.counts, count)) {
      return *read_error == 0 && Cancelled(options) ? AnalyzeStatus::kCancelled : AnalyzeStatus::kReadError;
    }
  }
  if (overlay_plan != nullptr) {
    overlay_counts = overlay_plan->counts;
  } else if (overlay && (profiler == nullptr || !profiler->RangeCounts(overlay->offset, overlay->size, overlay_counts))) {
    if (Cancelled(options)) return AnalyzeStatus::kCancelled;
    count.in_order = nullptr;
    count.profiler = nullptr;
    if (!CountFileRangeWith(source, source.Length(), overlay->offset, overlay->size, overlay_counts, count)) {
      return *read_error == 0 && Cancelled(options) ? AnalyzeStatus::kCancelled : AnalyzeStatus::kReadError;
    }
  }
  if (Cancelled(options)) return AnalyzeStatus::kCancelled;
  if (options.progress) options.progress(total, total);
  return AnalyzeStatus::kOk;
}

// The analysis of `source`, whose name is `path`.
AnalyzeStatus AnalyzeSource(const ByteSource& source, const FileIdentity& identity, const AnalyzeOptions& options,
                            FileAnalysis* analysis, ReadBuffer* buffer = nullptr) {
  const std::int64_t size = source.Length();
  if (size == 0) return AnalyzeStatus::kEmpty;
  auto details = std::make_shared<AnalysisDetails>();
  details->identity = identity;
  analysis->size = size;
  std::vector<HistogramPlan>& plans = analysis->plans;

  HistogramPlan& whole = plans.emplace_back();
  whole.kind = HistogramKind::kFile;
  whole.has_data = true;
  whole.caption = DecodeDisplayName(LastPathComponent(analysis->path));
  whole.percent = 100;
  whole.size = size;

  details->layout = ReadPeLayout(source);
  const FileLayout& layout = details->layout;
  analysis->details = details;
  analysis->is_pe = IsPEFile(layout);
  analysis->pe_signature = layout.pe_signature;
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
  // The rest of what the JSON document tells of a PE file, read through
  // the same source.
  if (options.sha256 && layout.pe_signature) {
    analysis->imports = ReadPeImports(source, layout);
    analysis->exports = ReadPeExports(source, layout);
    analysis->overlay = OverlayRange(layout);
    analysis->certificate = CertificateRange(layout);
  }
  // Every range is known before counting starts, so progress can tell how
  // much of the whole work is done.
  std::optional<Sha256> sha256;
  if (options.sha256) sha256.emplace();
  std::optional<EntropyProfiler> profiler;
  if (options.profile) profiler.emplace(size);
  const AnalyzeStatus status =
      CountPlans(source, plans, analysis->overlay, analysis->overlay_counts, options, sha256 ? &*sha256 : nullptr,
                 profiler ? &*profiler : nullptr, &analysis->error, buffer);
  if (status != AnalyzeStatus::kOk) return status;
  if (sha256) analysis->sha256 = sha256->HexDigest();
  if (profiler) analysis->profile = profiler->Finish(plans[0].counts);
  return AnalyzeStatus::kOk;
}

// A heap block of `bytes` as the heap gives it: a header and rounding up
// for a small one, whole pages for a large one (mapped on its own).
std::size_t HeapBlock(std::size_t bytes) {
  if (bytes == 0) return 0;
  constexpr std::size_t kSmallBlockCost = 32;
  constexpr std::size_t kLargeBlock = std::size_t{64} << 10;
  constexpr std::size_t kPage = 4096;
  return bytes + kSmallBlockCost + (bytes >= kLargeBlock ? kPage : 0);
}

// The heap memory of a string: none while its text fits inside it.
template <typename Char>
std::size_t HeapBytes(const std::basic_string<Char>& text) {
  static const std::size_t kInline = std::basic_string<Char>().capacity();
  return text.capacity() > kInline ? HeapBlock((text.capacity() + 1) * sizeof(Char)) : 0;
}

template <typename T>
std::size_t HeapBytes(const std::optional<T>& value) {
  return value ? HeapBytes(*value) : 0;
}

// The block of a vector's elements (not what they hold themselves).
template <typename T>
std::size_t VectorBlock(const std::vector<T>& items) {
  return HeapBlock(items.capacity() * sizeof(T));
}

std::size_t LayoutBytes(const FileLayout& layout) {
  std::size_t bytes = VectorBlock(layout.entries) + VectorBlock(layout.directories) + VectorBlock(layout.spans) +
                      HeapBytes(layout.last.name) + HeapBytes(layout.last.long_name);
  for (const SectionFields& entry : layout.entries) bytes += HeapBytes(entry.name) + HeapBytes(entry.long_name);
  return bytes;
}

AnalyzeStatus Finish(FileAnalysis* analysis, AnalyzeStatus status) {
  analysis->status = status;
  return status;
}

// The checks an analysis of a file begins with: the file opens for reading
// and has bytes. False, with the analysis's status and error set, when it
// fails them.
bool OpenInput(const std::string& path, InputFile& file, FileAnalysis* analysis) {
  if (!file.Open(path)) {
    analysis->error = file.OpenError();
    Finish(analysis, AnalyzeStatus::kCantOpen);
    return false;
  }
  if (file.Length() == 0) {
    Finish(analysis, AnalyzeStatus::kEmpty);
    return false;
  }
  analysis->size = file.Length();
  return true;
}

}  // namespace

std::size_t AnalysisHeapBytes(const FileAnalysis& analysis) {
  std::size_t bytes = sizeof(FileAnalysis) + HeapBytes(analysis.path) + HeapBytes(analysis.sha256) +
                      VectorBlock(analysis.plans);
  for (const HistogramPlan& plan : analysis.plans) {
    bytes += HeapBytes(plan.caption) + HeapBytes(plan.full_name) + HeapBytes(plan.section_name);
  }
  if (analysis.profile) bytes += VectorBlock(analysis.profile->entropy);
  if (analysis.imports) {
    bytes += VectorBlock(analysis.imports->libraries) + HeapBytes(analysis.imports->imphash);
    for (const ImportedLibrary& library : analysis.imports->libraries) {
      bytes += HeapBytes(library.dll) + VectorBlock(library.functions);
      for (const ImportedFunction& function : library.functions) bytes += HeapBytes(function.name);
    }
  }
  if (analysis.exports) {
    bytes += HeapBytes(analysis.exports->name) + VectorBlock(analysis.exports->functions);
    for (const ExportedFunction& function : analysis.exports->functions) {
      bytes += HeapBytes(function.name) + HeapBytes(function.forwarder);
    }
  }
  // The details, with the shared pointer's control block beside them.
  if (analysis.details) bytes += HeapBlock(sizeof(AnalysisDetails) + 32) + LayoutBytes(analysis.details->layout);
  return bytes;
}

std::int64_t Percent(std::int64_t part, std::int64_t whole) {
  const double quotient = static_cast<double>(part) / static_cast<double>(whole);
  const double p = quotient * 100.0;
  return RoundHalfEven(p);
}

const FileIdentity& InputIdentity(const FileAnalysis& analysis) {
  static const FileIdentity kUnknown;
  return analysis.details ? analysis.details->identity : kUnknown;
}

const FileLayout& InputLayout(const FileAnalysis& analysis) {
  static const FileLayout kNone;
  return analysis.details ? analysis.details->layout : kNone;
}

AnalyzeStatus AnalyzeFile(const std::string& path, const AnalyzeOptions& options, FileAnalysis* analysis) {
  ReadBuffer buffer;
  return AnalyzeFile(path, options, analysis, buffer);
}

AnalyzeStatus AnalyzeFile(const std::string& path, const AnalyzeOptions& options, FileAnalysis* analysis,
                          ReadBuffer& buffer) {
  *analysis = FileAnalysis{};
  analysis->path = path;
  if (Cancelled(options)) return Finish(analysis, AnalyzeStatus::kCancelled);
  InputFile file;
  if (!OpenInput(path, file, analysis)) return analysis->status;
  // Size, layout and counts all come from this one open file. A small
  // file is analysed from one read of it; when that read fails or comes up
  // short, the file is read range by range as a large one is, and that
  // reading tells what went wrong.
  const std::int64_t length = file.Length();
  if (length > 0 && length <= kWholeReadLimit) {
    std::uint8_t* bytes = buffer.Get(static_cast<std::size_t>(length));
    if (ReadWhole(file, bytes, length)) {
      const MemoryBytes memory(bytes, static_cast<std::size_t>(length));
      return Finish(analysis, AnalyzeSource(memory, file.Identity(), options, analysis));
    }
  }
  return Finish(analysis, AnalyzeSource(file, file.Identity(), options, analysis, &buffer));
}

AnalyzeStatus CheckInputFile(const std::string& path, FileAnalysis* analysis) {
  *analysis = FileAnalysis{};
  analysis->path = path;
  InputFile file;
  OpenInput(path, file, analysis);
  return analysis->status;
}

AnalyzeStatus AnalyzeBytes(const void* data, std::size_t size, const std::string& name, const AnalyzeOptions& options,
                           FileAnalysis* analysis) {
  *analysis = FileAnalysis{};
  analysis->path = name;
  if (Cancelled(options)) return Finish(analysis, AnalyzeStatus::kCancelled);
  const MemoryBytes bytes(data, size);
  return Finish(analysis, AnalyzeSource(bytes, FileIdentity{}, options, analysis));
}

AnalyzeStatus AnalyzeFile(const std::string& path, FileAnalysis* analysis) {
  AnalyzeOptions options;
  options.sha256 = true;
  options.profile = true;
  return AnalyzeFile(path, options, analysis);
}

std::string ErrorMessage(const FileAnalysis& analysis) {
  switch (analysis.status) {
    case AnalyzeStatus::kOk:
      return "";
    case AnalyzeStatus::kCantOpen:
      return "can't open: " + SystemErrorText(analysis.error);
    case AnalyzeStatus::kEmpty:
      return "empty file";
    case AnalyzeStatus::kReadError:
      return "can't read: " + SystemErrorText(analysis.error);
    case AnalyzeStatus::kCancelled:
      return "cancelled";
  }
  return "";
}

AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans) {
  FileAnalysis analysis;
  const AnalyzeStatus status = AnalyzeFile(path, AnalyzeOptions{}, &analysis);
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
