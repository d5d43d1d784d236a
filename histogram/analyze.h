// Turning the input file into histogram images: the whole file, each
// section-table entry of a PE file and the bytes after the last section.
#pragma once

#include <string>

namespace morvane {

enum class AnalyzeStatus {
  kOk,
  kCantOpen,   // "" , nothing there, a directory, or not readable
  kEmpty,      // 0 bytes
  kReadError,  // a read inside the file failed
};

// Makes images 0 (whole file), 1..N (sections) and N+1 (rest) for `path`.
AnalyzeStatus AnalyzeFile(const std::string& path);

}  // namespace morvane
