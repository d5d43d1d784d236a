// The data export: every histogram of an analysis, with its counts and
// entropy, as one JSON document (RFC 8259, UTF-8).
#pragma once

#include <string>

#include "morvane/analysis.h"

namespace morvane {

// The document for `analysis`: the input's caption, size and PE-ness, its
// path as given (and, only when it is not UTF-8, its exact bytes in hex as
// `path_bytes`), SHA-256, the PE signature and header fields, entry point
// and the section that holds it, imports, exports, overlay and certificate
// table, then every histogram in image-number order with its kind,
// caption, range, percentage, entropy, chi-square, (for sections) virtual
// address and size, characteristics and full name, and 256 counts, then
// the entropy profile when the analysis has one. Keys appear in a fixed
// order; `counts` and `entropy` are null for a section without raw data,
// a header field that the file does not hold is null.
// kIndented is the `.json` file: one key per line, one histogram per line,
// a line break at the end. kOneLine is the same document on one line
// without a line break (a JSON Lines record, the program's -j line): no
// line breaks or indentation, ", " between keys and between histograms.
enum class JsonLayout { kIndented, kOneLine };
std::string HistogramsJson(const FileAnalysis& analysis, JsonLayout layout = JsonLayout::kIndented);

// A histogram's `kind` as the document writes it: "file", "section" or "rest".
const char* HistogramKindName(HistogramKind kind);

}  // namespace morvane
