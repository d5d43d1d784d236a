// morvane as a library: the analysis of a file or of bytes in memory,
// drawing its histograms into images, encoding them, the JSON document and
// the export to files.
//
//   morvane::AnalyzeOptions options;
//   options.sha256 = true;
//   morvane::FileAnalysis analysis;
//   if (morvane::AnalyzeFile("prog.exe", options, &analysis) != morvane::AnalyzeStatus::kOk) {
//     std::cerr << morvane::ErrorMessage(analysis) << '\n';
//   } else {
//     std::cout << morvane::HistogramsJson(analysis, morvane::JsonLayout::kOneLine) << '\n';
//   }
//
// Everything here works on values the caller owns: analyses, images and
// scratch memory. Nothing writes to standard output or error, reads
// process-wide state or ends the process; failures come back as results.
// Any number of analyses may live in one process, and different analyses
// may be worked on from different threads at once.
#pragma once

#include "morvane/analysis.h"  // AnalyzeFile, AnalyzeBytes, FileAnalysis, DrawHistograms
#include "morvane/encode.h"    // ImageFormat, EncodeImage
#include "morvane/export.h"    // ExportHistograms
#include "morvane/image.h"     // Image, HistogramImages, BarScale
#include "morvane/json.h"      // HistogramsJson
#include "morvane/version.h"   // MORVANE_VERSION_STRING
