// Questions about the layout of a Portable Executable, answered straight
// from the file's header fields. Nothing is validated: every field is read
// where the headers say it is, and bytes outside the file read as zero.
// Positions are signed 64-bit values computed from sign-extended fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// Run-wide probe state.
struct ProbeState {
  // NumberOfSections once a count of 0 or more has been read; -1 before.
  std::int16_t CachedSectionCount = -1;
};
ProbeState& Probe();
void ResetProbe();

// At most this many section-table entries get histograms (images 1..98);
// the rest image, when there is one, takes the next number.
inline constexpr int kMaxSectionHistograms = 98;

// A file range whose bytes are counted: [offset, offset + size). Parts that
// lie outside the file count as zero bytes.
struct DataRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// True when the file begins with "MZ".
bool IsPEFile(const std::string& path);
// NumberOfSections as a signed 16-bit value (cached once it is 0 or more).
std::int16_t GetSectionCount(const std::string& path);
// True when the end of the last table entry's raw data lies before the end
// of the file.
bool HasRestData(const std::string& path);
// The raw data of entry `index`, or nothing when its SizeOfRawData is 0 or
// reads as negative.
std::optional<DataRange> ReadSectionData(const std::string& path, std::int16_t index);
// The bytes from the end of the last entry's raw data to the end of the
// file, or nothing when there are none.
std::optional<DataRange> ReadRestData(const std::string& path);
// The 8-byte name of entry `index` with its zero bytes left out.
std::string GetSectionName(const std::string& path, std::int16_t index);

// How many section-table entries get a histogram: the section count capped
// at kMaxSectionHistograms, 0 for a file that is not PE or has no sections.
int HistogramSectionCount(const std::string& path);
// Number of histograms besides the whole-file one: the section histograms
// plus 1 when there is rest data (only for a PE file with sections).
int ExtraHistogramCount(const std::string& path);

}  // namespace morvane
