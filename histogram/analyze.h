// Turning the input file into histogram images: the whole file, each
// section-table entry of a PE file and the bytes after the last section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "histogram/count.h"

namespace morvane {

enum class AnalyzeStatus {
  kOk,
  kCantOpen,   // "", nothing there, a directory, or not readable
  kEmpty,      // 0 bytes
  kReadError,  // a read inside the file failed
};

// What one histogram image shows.
struct HistogramPlan {
  bool has_data = false;  // false: captions only, no plots
  ByteCounts counts{};
  std::u32string caption;
  std::int64_t percent = 0;
};

// Measures `path`: plan 0 is the whole file, then one plan per section-table
// entry that gets a histogram, then the rest after the last section when
// there is any. Counts straight from the file in bounded memory.
AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans);

// Measures `path` and draws images 0 (whole file), 1..N (sections) and N+1
// (rest) with their thumbnails.
AnalyzeStatus AnalyzeFile(const std::string& path);

// part / whole * 100, rounded half to even.
std::int64_t Percent(std::int64_t part, std::int64_t whole);

}  // namespace morvane
