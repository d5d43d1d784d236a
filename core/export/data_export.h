// The data export: every histogram of the run, with its counts and entropy,
// as one JSON document (RFC 8259, UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/analysis/analyze.h"
#include "morvane/json.h"

namespace morvane {

// At least as many bytes as HistogramsJson gives for `analysis` in either
// layout, found without making the document: what a caller may set aside
// before it is made.
std::size_t HistogramsJsonBound(const FileAnalysis& analysis);

// `text` as a JSON string: UTF-8, with quotes, backslashes and control
// characters escaped.
std::string JsonString(std::u32string_view text);

}  // namespace morvane
