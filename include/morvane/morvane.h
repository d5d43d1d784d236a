// The core of morvane as a library: the analysis of one file, drawing its
// histograms into images, encoding them, and exporting an analysis as image
// files or as one JSON document.
//
//   FileAnalysis analysis;
//   if (AnalyzeFile("prog.exe", &analysis) == AnalyzeStatus::kOk) {
//     ExportScratch scratch;
//     const ExportResult result = ExportHistograms(analysis, "out.png", {}, scratch);
//   }
//
// Everything here works on values the caller owns: analyses, images and
// scratch memory. Nothing reads process-wide run state, prints the usage
// text or ends the process; failures come back as results. Any number of
// analyses may live in one process, and different analyses may be worked on
// from different threads at once.
#pragma once

#include "histogram/analyze.h"      // FileAnalysis, AnalyzeFile, DrawHistograms
#include "histogram/data_export.h"  // HistogramsJson
#include "histogram/encode.h"       // ImageFormat, EncodeImage, SaveImage
#include "histogram/entropy.h"      // ByteEntropy, ByteChiSquare
#include "histogram/export.h"       // ExportHistograms, ExportResult
#include "histogram/image.h"        // Image, drawing
#include "histogram/pe_directories.h"  // imports, exports, overlay, certificate
#include "histogram/pe_probe.h"     // FileLayout and its questions
#include "histogram/render.h"       // DrawHistogram, MakeThumbnail
#include "histogram/text_codec.h"   // DecodeWindows1252, EncodeUtf8
