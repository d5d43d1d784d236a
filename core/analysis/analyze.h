// The analysis of one input, as the library's callers see it (see
// morvane/analysis.h), and what the rest of the core needs besides: which
// file was read and its layout, kept in the analysis's details.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/count/count.h"
#include "core/count/count_kernels.h"
#include "core/count/entropy_profile.h"
#include "core/pe/pe_directories.h"
#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "morvane/analysis.h"
#include "platform/files.h"

namespace morvane {

struct AnalysisDetails {
  FileIdentity identity;  // which file was read, so it is never overwritten
  FileLayout layout;      // the headers, read once
};

// Which file `analysis` read: not known for bytes in memory or an analysis
// made by hand.
const FileIdentity& InputIdentity(const FileAnalysis& analysis);
// The layout `analysis` read; an empty one for an analysis made by hand.
const FileLayout& InputLayout(const FileAnalysis& analysis);

// AnalyzeFile reading into `buffer`, which the caller keeps for its next
// input: a file of up to 4 MiB is read into it whole, a larger one in
// chunks, so that a run over many files does not fault in fresh pages for
// each one. The analysis never points into it.
AnalyzeStatus AnalyzeFile(const std::string& path, const AnalyzeOptions& options, FileAnalysis* analysis,
                          ReadBuffer& buffer);

// AnalyzeFile with the digest and nothing else: what tests and tools want.
AnalyzeStatus AnalyzeFile(const std::string& path, FileAnalysis* analysis);
// The checks the analysis of the file `path` begins with, and nothing
// more: it opens for reading and has bytes. Sets the path, the status (and
// for kCantOpen the error) as AnalyzeFile would when they fail; kOk when
// they pass, with nothing of the file read. For a run that ends right after
// them.
AnalyzeStatus CheckInputFile(const std::string& path, FileAnalysis* analysis);
// The plans alone (empty unless the file could be read).
AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans);

// The memory `analysis` holds: the object itself and every heap block it
// owns (plans, names, the entropy profile, imports, exports, the layout kept
// in its details), each block as the C library's heap gives it, a little
// larger than asked for. What a caller that keeps analyses waiting counts
// against its bound.
std::size_t AnalysisHeapBytes(const FileAnalysis& analysis);

// part / whole * 100, rounded half to even.
std::int64_t Percent(std::int64_t part, std::int64_t whole);

}  // namespace morvane
