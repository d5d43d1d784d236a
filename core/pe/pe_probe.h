// Questions about the layout of a Portable Executable. The headers and the
// section-table entries an analysis needs are read once, from the open file
// the counting uses, into a layout value; every question is asked of that
// value, so the names, ranges and counts of one analysis all come from the
// same bytes, and two analyses never share anything.
// Nothing the histograms use is validated: every field is read where the
// headers say it is, and bytes outside the file read as zero. What the data
// export reports alone (PeHeaderFields, long section names, the data
// directories and section spans of the import, export and overlay readers)
// is read only from a file with a "PE\0\0" signature at e_lfanew, and a
// header field is left empty when it lies outside the file. Positions are signed 64-bit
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

// One data directory of the optional header, as stored.
struct DataDirectory {
  std::uint32_t virtual_address = 0;
  std::uint32_t size = 0;
};

// Where the sections of a PE file lie in memory and in the file, for
// mapping relative virtual addresses to file offsets: the unsigned fields
// of a section-table entry.
struct SectionSpan {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t pointer = 0;   // PointerToRawData
  std::uint32_t raw_size = 0;  // SizeOfRawData
};

// Data directory numbers.
inline constexpr std::size_t kExportDirectory = 0;
inline constexpr std::size_t kImportDirectory = 1;
inline constexpr std::size_t kCertificateDirectory = 4;
// A table of more entries than this is not read further (a PE file has
// at most 16).
inline constexpr std::size_t kMaxDataDirectories = 16;
// Addresses are mapped through at most this many section-table entries,
// so each lookup stays cheap whatever NumberOfSections says.
inline constexpr std::size_t kMaxMappedSections = 2048;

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
  // True when the four bytes at e_lfanew are "PE\0\0" and lie inside the
  // file; everything below is read only then.
  bool pe_signature = false;
  PeHeaderFields header;
  // For the import, export and overlay readers: where the optional header
  // starts and how long SizeOfOptionalHeader says it is, whether it is
  // PE32+, its SectionAlignment and FileAlignment, its data directories
  // (NumberOfRvaAndSizes of them, at most 16, those that lie in the file),
  // and the section-table entries (NumberOfSections read unsigned, at most
  // kMaxMappedSections) ordered by VirtualAddress.
  std::int64_t optional_header = 0;
  std::uint16_t optional_header_size = 0;
  bool pe32_plus = false;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::vector<DataDirectory> directories;
  std::vector<SectionSpan> spans;
};

// Reads the layout of `file` (an open file or memory).
FileLayout ReadPeLayout(const ByteSource& file);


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

// The file offset of the relative virtual address `rva`: through the first
// section that holds it (VirtualAddress and PointerToRawData taken as the
// loader aligns them; a section reaches max(VirtualSize, SizeOfRawData),
// only VirtualSize when its raw data runs past the end of the file, and
// never into the next section's address); an address that no section holds
// is its own offset when that lies inside the file, else nothing.
std::optional<std::int64_t> RvaToOffset(const FileLayout& layout, std::uint32_t rva);
// The same, with how many bytes from there on the same mapping holds.
// `last`, when given, is the index of the section that held the previous
// address asked for; it is tried first and updated.
struct MappedRva {
  std::int64_t offset = 0;
  std::uint64_t available = 0;
};
std::optional<MappedRva> MapRva(const FileLayout& layout, std::uint32_t rva, std::size_t* last = nullptr);

// Number of histograms besides the whole-file one: the section histograms
// plus 1 when there is rest data (only for a PE file with sections).
int ExtraHistogramCount(const FileLayout& layout);

}  // namespace morvane
