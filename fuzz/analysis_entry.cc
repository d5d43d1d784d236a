// The input is written to an in-memory file (memfd) and analysed by path,
// exactly as the program analyses a file named on its command line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "core/analysis/analyze.h"
#include "core/count/count_kernels.h"
#include "core/export/export.h"
#include "core/pe/pe_directories.h"
#include "core/render/text_codec.h"
#include "morvane/morvane.h"

namespace morvane::fuzz {
namespace {

// Files with at most this many histograms are drawn whole.
constexpr std::size_t kDrawAllUpTo = 6;

// One in-memory file reused for every input, named by its /proc path.
struct ScratchFile {
  int fd = -1;
  std::string path;
};

const ScratchFile& Scratch() {
  static const ScratchFile file = [] {
    ScratchFile f;
    f.fd = memfd_create("morvane-fuzz-input", MFD_CLOEXEC);
    FuzzCheck(f.fd >= 0, "memfd_create");
    f.path = "/proc/self/fd/" + std::to_string(f.fd);
    return f;
  }();
  return file;
}

void WriteScratch(const std::uint8_t* data, std::size_t size) {
  const int fd = Scratch().fd;
  FuzzCheck(ftruncate(fd, 0) == 0, "truncate the scratch file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    FuzzCheck(n > 0, "write the scratch file");
    done += static_cast<std::size_t>(n);
  }
}

std::uint64_t Total(const ByteCounts& counts) {
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) total += c;
  return total;
}

// The counts a range must give, worked out from the input bytes themselves:
// the part inside the file as it is, everything outside as zeros.
ByteCounts ExpectedCounts(const std::uint8_t* data, std::size_t size, const DataRange& range) {
  ByteCounts counts{};
  const auto length = static_cast<std::int64_t>(size);
  const std::int64_t from = range.offset < 0 ? 0 : range.offset;
  // range.offset + range.size fits: both come from 32-bit fields.
  const std::int64_t end = range.offset + range.size;
  const std::int64_t to = end < length ? end : length;
  std::uint64_t inside = 0;
  if (from < to) {
    CountBytesReference(data + from, static_cast<std::size_t>(to - from), counts);
    inside = static_cast<std::uint64_t>(to - from);
  }
  counts[0] += static_cast<std::uint64_t>(range.size) - inside;
  return counts;
}

void CheckRangePlan(const HistogramPlan& plan, const std::optional<DataRange>& range, const std::uint8_t* data,
                    std::size_t size) {
  FuzzCheck(plan.has_data == range.has_value(), "a plan has data exactly when its range exists");
  if (!range) {
    FuzzCheck(plan.percent == 0 && Total(plan.counts) == 0, "a plan without data is empty with 0 percent");
    return;
  }
  FuzzCheck(range->size > 0, "a range is never empty");
  FuzzCheck(plan.percent == Percent(range->size, static_cast<std::int64_t>(size)), "percent of the range size");
  FuzzCheck(plan.counts == ExpectedCounts(data, size, *range), "range counts match the input bytes");
}

// Export file names of every section stay one file in the save folder.
void CheckSectionFileName(const std::string& name, int number) {
  const std::string base = "/save/out";
  const std::string file = SectionFileName(base, number, name, "bmp");
  FuzzCheck(file.compare(0, base.size(), base) == 0, "section file name starts with the base");
  for (std::size_t i = base.size(); i < file.size(); ++i) {
    const auto c = static_cast<unsigned char>(file[i]);
    FuzzCheck(c != '/' && c != '\\' && c >= 0x20 && c != 0x7F, "no separator or control byte in a section file name");
  }
}

// The import, export, overlay and certificate readers keep their bounds
// and report only what lies in the file.
void CheckPeDirectories(const FileAnalysis& analysis, const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  if (!analysis.pe_signature) {
    FuzzCheck(!analysis.imports && !analysis.exports && !analysis.overlay && !analysis.certificate,
              "nothing but histograms without a PE signature");
    FuzzCheck(!analysis.header.machine && !analysis.header.magic && !analysis.header.image_base,
              "no header field without a PE signature");
  }
  if (analysis.imports) {
    FuzzCheck(analysis.imports->libraries.size() <= kMaxImportDescriptors, "import descriptors are bounded");
    std::size_t functions = 0;
    for (const ImportedLibrary& library : analysis.imports->libraries) {
      FuzzCheck(library.dll.size() <= kMaxPeName, "library names are cut");
      functions += library.functions.size();
      for (const ImportedFunction& function : library.functions) {
        FuzzCheck(function.name.size() <= kMaxPeName, "function names are cut");
      }
    }
    FuzzCheck(functions <= kMaxImportedFunctions, "imported functions are bounded");
    FuzzCheck(analysis.imports->imphash.size() == 32, "an import hash is an MD5");
  }
  if (analysis.exports) {
    FuzzCheck(analysis.exports->functions.size() <= kMaxExportedFunctions, "exported functions are bounded");
    for (std::size_t i = 1; i < analysis.exports->functions.size(); ++i) {
      FuzzCheck(analysis.exports->functions[i - 1].ordinal < analysis.exports->functions[i].ordinal,
                "exports in ordinal order");
    }
  }
  if (analysis.overlay) {
    const DataRange& overlay = *analysis.overlay;
    FuzzCheck(overlay.offset >= 0 && overlay.size > 0 && overlay.offset + overlay.size == length,
              "the overlay runs to the end of the file");
    ByteCounts counts{};
    CountBytesReference(data + overlay.offset, static_cast<std::size_t>(overlay.size), counts);
    FuzzCheck(analysis.overlay_counts == counts, "overlay counts match the input bytes");
  }
  if (analysis.certificate) {
    FuzzCheck(analysis.certificate->offset > 0 && analysis.certificate->size > 0 &&
                  analysis.certificate->offset + analysis.certificate->size <= length,
              "the certificate table lies in the file");
  }
  // The document holds all of it.
  const std::string json = HistogramsJson(analysis, JsonLayout::kOneLine);
  FuzzCheck(!json.empty() && json.front() == '{' && json.back() == '}', "the document is one object");
}

}  // namespace

int FuzzAnalysis(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Scratch().path;
  WriteScratch(data, size);

  FileAnalysis analysis;
  const AnalyzeStatus status = AnalyzeFile(path, &analysis);
  const std::vector<HistogramPlan>& plans = analysis.plans;
  if (size == 0) {
    FuzzCheck(status == AnalyzeStatus::kEmpty && plans.empty(), "an empty file is reported as empty");
    return 0;
  }
  FuzzCheck(status == AnalyzeStatus::kOk, "a readable file is measured");
  FuzzCheck(!plans.empty() && plans[0].has_data && plans[0].percent == 100, "whole-file plan first");
  ByteCounts whole{};
  CountBytesReference(data, size, whole);
  FuzzCheck(plans[0].counts == whole, "whole-file counts match the input bytes");
  CheckPeDirectories(analysis, data, size);

  const FileLayout& layout = InputLayout(analysis);
  const int sections = HistogramSectionCount(layout);
  FuzzCheck(sections >= 0 && sections <= kMaxSectionHistograms, "section histograms are capped");
  const auto extra = static_cast<std::size_t>(ExtraHistogramCount(layout));
  FuzzCheck(plans.size() == 1 + extra, "one plan per histogram the viewer and export expect");
  for (int i = 0; i < sections; ++i) {
    const auto index = static_cast<std::int16_t>(i);
    const HistogramPlan& plan = plans[static_cast<std::size_t>(i) + 1];
    CheckRangePlan(plan, ReadSectionData(layout, index), data, size);
    const std::string name = GetSectionName(layout, index);
    FuzzCheck(name.size() <= 8, "a section name has at most 8 bytes");
    FuzzCheck(plan.caption == DecodeWindows1252(name), "section caption is its name");
    CheckSectionFileName(name, i + 1);
  }
  if (extra > static_cast<std::size_t>(sections)) {
    const HistogramPlan& rest = plans.back();
    FuzzCheck(rest.caption == U"***REST***", "rest plan last");
    const auto range = ReadRestData(layout);
    FuzzCheck(range.has_value(), "rest data exists when the probe says so");
    CheckRangePlan(rest, range, data, size);
  }

  // Draw the histograms as the program does. Drawing dominates the time of
  // an input under the sanitizers, so a file with many histograms has its
  // first and last ones drawn and the rest is left to the analysis.
  HistogramImages images;
  if (plans.size() <= kDrawAllUpTo) {
    images = DrawHistograms(analysis);
    FuzzCheck(images.LastHistogramImage == static_cast<std::int64_t>(plans.size()) - 1, "one image per plan");
  } else {
    for (const HistogramPlan* plan : {&plans[0], &plans[1], &plans.back()}) {
      CreateHistogram(images, plan->has_data ? &plan->counts : nullptr, plan->caption, plan->percent);
    }
    FuzzCheck(images.LastHistogramImage == 2, "images are numbered in drawing order");
  }
  for (const Image& image : images.images) {
    const Image thumbnail = MakeThumbnail(image);
    FuzzCheck(image.width == kHistogramWidth && image.height == kHistogramHeight && HasPixels(image),
              "histogram image size");
    FuzzCheck(thumbnail.width == kThumbnailWidth && thumbnail.height == kThumbnailHeight, "thumbnail size");
  }
  return 0;
}

}  // namespace morvane::fuzz
