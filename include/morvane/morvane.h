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

#include "core/analysis/analyze.h"      // FileAnalysis, AnalyzeFile, DrawHistograms
#include "core/count/entropy.h"      // ByteEntropy
#include "core/encode/encode.h"       // ImageFormat, EncodeImage, SaveImage
#include "core/export/data_export.h"  // HistogramsJson
#include "core/export/export.h"       // ExportHistograms, ExportResult
#include "core/pe/pe_probe.h"     // FileLayout and its questions
#include "core/render/image.h"        // Image, drawing
#include "core/render/render.h"       // DrawHistogram, MakeThumbnail
#include "core/render/text_codec.h"   // DecodeWindows1252, EncodeUtf8
