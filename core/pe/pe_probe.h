// Questions about the layout of a Portable Executable. The headers and the
// section-table entries an analysis needs are read once, from the open file
// the counting uses, into a layout value; every question is asked of that
// value, so the names, ranges and counts of one analysis all come from the
// same bytes, and two analyses never share anything.
// Nothing is validated: every field is read where the headers say it is,
// and bytes outside the file read as zero; only the header fields that the
// data export reports alone (PeHeaderFields, long section names) are left
// empty when they lie outside the file. Positions are signed 64-bit
// values computed from sign-extended fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvane/analysis.h"

namespace morvane {

class ByteSource;

// At most this many section-table entries get histograms (images 1..98);
// the rest image, when there is one, takes the next number.
inline constexpr int kMaxSectionHistograms = 98;

// A long section name read from the COFF string table is cut after this
// many bytes, so a table without a terminating zero costs no more.
inline constexpr std::size_t kMaxLongSectionName = 4096;

// The fields of one section-table entry that the histograms use.
struct SectionFields {
  std::string name;          // the 8-byte name with its zero bytes left out
  std::int64_t size = 0;     // SizeOfRawData, sign-extended
  std::int64_t pointer = 0;  // PointerToRawData, sign-extended
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t characteristics = 0;
  // For a name of the form "/" + decimal digits: the zero-terminated string
  // at that offset of the COFF string table, as stored (8-bit); nothing when
  // the name has another form or the offset lies outside the file.
  std::optional<std::string> long_name;
};

// What an analysis knows of its input's layout, read once.
struct FileLayout {
  std::int64_t length = 0;      // the file's length when it was opened
  bool is_pe = false;           // begins with "MZ"
  std::int16_t section_count = 0;  // NumberOfSections as read
  // Entries 0 .. min(section_count, kMaxSectionHistograms) - 1.
  std::vector<SectionFields> entries;
  // Entry section_count - 1 (where the rest starts); all zero when the
  // count is not positive.
  SectionFields last;
  PeHeaderFields header;
};

// Reads the layout of `file` (an open file or memory).
FileLayout ReadPeLayout(const ByteSource& file);

// A file range whose bytes are counted: [offset, offset + size). Parts that
// lie outside the file count as zero bytes.
struct DataRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// The questions below are answered from a layout read before.

// True when the file begins with "MZ".
bool IsPEFile(const FileLayout& layout);
// NumberOfSections as a signed 16-bit value.
std::int16_t GetSectionCount(const FileLayout& layout);
// True when the end of the last table entry's raw data lies before the end
// of the file.
bool HasRestData(const FileLayout& layout);
// The raw data of entry `index`, or nothing when its SizeOfRawData is 0 or
// reads as negative. Entries past the histogram cap read as empty.
std::optional<DataRange> ReadSectionData(const FileLayout& layout, std::int16_t index);
// The bytes from the end of the last entry's raw data to the end of the
// file, or nothing when there are none.
std::optional<DataRange> ReadRestData(const FileLayout& layout);
// The 8-byte name of entry `index` with its zero bytes left out ("" past
// the histogram cap).
std::string GetSectionName(const FileLayout& layout, std::int16_t index);

// How many section-table entries get a histogram: the section count capped
// at kMaxSectionHistograms, 0 for a file that is not PE or has no sections.
int HistogramSectionCount(const FileLayout& layout);
// True when the section `entry` holds the relative virtual address `rva`:
// VirtualAddress <= rva < VirtualAddress + VirtualSize, or + SizeOfRawData
// when VirtualSize is 0, without wrap-around.
bool SectionHolds(const SectionFields& entry, std::uint32_t rva);

// Number of histograms besides the whole-file one: the section histograms
// plus 1 when there is rest data (only for a PE file with sections).
int ExtraHistogramCount(const FileLayout& layout);

}  // namespace morvane
