// The data export: every histogram of the run, with its counts and entropy,
// as one JSON document (RFC 8259, UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "histogram/count.h"

namespace morvane {

// One histogram as the document lists it.
struct DataHistogram {
  int number = 0;            // its image number
  std::string_view kind;     // "file", "section" or "rest"
  std::u32string_view name;  // its caption
  std::int64_t offset = 0;   // the range counted, as read
  std::int64_t size = 0;
  std::int64_t percent = 0;
  const ByteCounts* counts = nullptr;  // nullptr: no raw data
};

// The document: the input's caption, size and PE-ness, then the histograms
// in the order given. Keys appear in a fixed order; `counts` and `entropy`
// are null for a histogram without counts.
std::string HistogramsJson(std::u32string_view file, std::int64_t size, bool pe,
                           const std::vector<DataHistogram>& histograms);

// `text` as a JSON string: UTF-8, with quotes, backslashes and control
// characters escaped.
std::string JsonString(std::u32string_view text);

}  // namespace morvane
