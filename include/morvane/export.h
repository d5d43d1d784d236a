// Writing the histograms of one analysis to image files named after a save
// path, or as one JSON document to the save path. The export reports what
// happened and never ends the process; the caller decides what a failure
// means.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvane/analysis.h"
#include "morvane/image.h"

namespace morvane {

// Memory an export draws and encodes in. One image buffer is kept from one
// image to the next, so an export that writes one image after another works
// in the same memory throughout; handing the same scratch to the next export
// keeps reusing it. Use it on one thread at a time.
struct ExportScratch {
  Image image;
};

struct ExportOptions {
  // How the bars of every image are drawn.
  BarScale scale = BarScale::kLinear;
  // An image export writes one page of the whole analysis to the save path
  // (its facts, the entropy along it and every histogram) instead of one
  // file per histogram; the JSON document is the same either way.
  bool sheet = false;
  // Threads that encode PNG or JPEG images beside the calling thread; none
  // given: one per further CPU this process may use.
  std::optional<unsigned> workers;
  // Called on the calling thread after each image file was written or
  // failed, with how many are done and how many there are in all.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Called at once, on the calling thread, for each section or rest file
  // that could not be written (the export goes on with the next one), with
  // the system's error code of the failure (0 when the image could not be
  // encoded).
  std::function<void(const std::string& path, int error)> not_written;
};

enum class ExportFailure {
  kNone,
  kUnsupportedFormat,  // the save path has no known ending; nothing written
  kCantWrite,          // the save path itself could not be written
};

struct ExportResult {
  ExportFailure failure = ExportFailure::kNone;
  std::string extension;                 // of the save path, for kUnsupportedFormat
  std::vector<std::string> written;      // files written, in order
  std::vector<std::string> not_written;  // section and rest files that could not be written
  // The system's error code of a kCantWrite failure (errno on POSIX, a
  // Windows error code on Windows); 0 when there is none to tell.
  int error = 0;
};

// Exports every histogram of `analysis` to files named after `save_path`
// (a path ending in ".json": to that one data file; ".bmp", ".png", ".jpg"
// or ".jpeg": the save path holds the whole file's image and
// "<base>.secNN.<name>.<ext>" and "<base>.Rest.<ext>" the others). Each
// image is drawn, encoded, written and freed in turn, in `scratch`; a file
// that would be the analysed input itself is never written, and a file is
// written whole or not at all.
ExportResult ExportHistograms(const FileAnalysis& analysis, const std::string& save_path,
                              const ExportOptions& options, ExportScratch& scratch);

}  // namespace morvane
