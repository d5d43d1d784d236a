// Writing the histograms to image files named after the save path, or as
// one JSON document to the save path.
#pragma once

#include <string>

namespace morvane {

// The extension of a save path ("" when it has none), without the dot.
std::string SaveExtension(const std::string& save_path);
// The file name that histogram `image` (1 = first section, then the rest)
// is saved under.
std::string SectionFileName(const std::string& base, int number, const std::string& section_name,
                            const std::string& extension);

// True when `save_path` asks for the data export: it ends in ".json", in
// any case.
bool WantsDataExport(const std::string& save_path);

// Exports every histogram of the run to files named after the run's save
// path (a path ending in ".json": to that one data file). Returns false when a section or rest file could not be written (a
// warning was printed for each); run-ending errors end the run.
bool ExportHistograms();

}  // namespace morvane
