// The analysis of one file: its identity, size and layout, and one plan
// per histogram (the whole file, each section-table entry of a PE file and
// the bytes after the last section) with its counts. An analysis is a value:
// any number of them may live in one process, on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/progress.h"
#include "core/count/count.h"
#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "platform/files.h"

namespace morvane {

enum class AnalyzeStatus {
  kOk,
  kCantOpen,   // "", nothing there, a directory, or not readable
  kEmpty,      // 0 bytes
  kReadError,  // a read inside the file failed
};

enum class HistogramKind { kFile, kSection, kRest };

// What one histogram image shows.
struct HistogramPlan {
  HistogramKind kind = HistogramKind::kFile;
  bool has_data = false;  // false: captions only, no plots
  ByteCounts counts{};
  std::u32string caption;
  std::int64_t percent = 0;
  // The range as the file describes it: the whole file; a section's
  // PointerToRawData and SizeOfRawData (sign-extended, so they may be
  // negative or lie past the end); the rest from the end of the last
  // section to the end of the file.
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string section_name;  // a section's name as stored (8-bit), else ""
  // Sections only: the entry's VirtualAddress, VirtualSize and
  // Characteristics, and its full name: the long name from the COFF string
  // table (UTF-8, else Windows-1252) when there is one, else the caption.
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t characteristics = 0;
  std::u32string full_name;
};

// Everything an analysis learned from its input, in one pass over one open
// file: the viewer and the export work from this and never read the input
// again.
struct FileAnalysis {
  std::string path;
  FileIdentity identity;  // which file was read, so it is never overwritten
  std::int64_t size = 0;
  bool is_pe = false;
  FileLayout layout;                 // the headers, read once
  std::vector<HistogramPlan> plans;  // in image-number order
  // Lower-case hex SHA-256 of the whole file, digested while it was counted;
  // "" when the run did not ask for it.
  std::string sha256;
  // Machine, TimeDateStamp and AddressOfEntryPoint of a PE file.
  PeHeaderFields header;
  // The image number of the first section histogram whose section holds
  // the entry point.
  std::optional<std::size_t> entry_section;
  // After kCantOpen or kReadError: the system's error code of the failed
  // open or read (errno on POSIX, a Windows error code on Windows); 0
  // otherwise, or when the system gave none.
  int error = 0;
};

// Analyses `path`: plan 0 is the whole file, then one plan per section-table
// entry that gets a histogram, then the rest after the last section when
// there is any. Counts straight from the file in bounded memory. With
// `progress`, counting that takes a while shows a status line there. With
// `digest`, the whole-file count also computes the file's SHA-256 (false:
// for a run that will not write the data export).
AnalyzeStatus AnalyzeFile(const std::string& path, FileAnalysis* analysis,
                          std::optional<ProgressOutput> progress = std::nullopt, bool digest = true);
// The plans alone (empty unless the file could be read).
AnalyzeStatus MeasureFile(const std::string& path, std::vector<HistogramPlan>* plans);

// Draws the histogram of `plan` into `image`, reusing its pixel buffer,
// with the bars on `scale`.
void DrawPlan(const HistogramPlan& plan, Image& image, BarScale scale = BarScale::kLinear);
// Draws every histogram of `analysis`, image k from plan k.
HistogramImages DrawHistograms(const FileAnalysis& analysis, BarScale scale = BarScale::kLinear);

// part / whole * 100, rounded half to even.
std::int64_t Percent(std::int64_t part, std::int64_t whole);

}  // namespace morvane
