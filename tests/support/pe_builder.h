// A tiny Portable Executable builder for tests: the MZ header, e_lfanew, the
// COFF header fields the probe reads, and a section table from a list of
// entries, with section bytes placed where the entries say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::test {

struct SectionEntry {
  std::string name;           // up to 8 bytes, zero padded
  std::uint32_t raw_size = 0;   // SizeOfRawData as written
  std::uint32_t raw_pointer = 0;  // PointerToRawData as written
  std::string bytes;          // written at raw_pointer (may be shorter)
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t characteristics = 0;
};

struct PeLayout {
  std::int32_t e_lfanew = 0x80;
  std::uint16_t optional_header_size = 0xE0;
  // When set, NumberOfSections is written as this instead of sections.size().
  std::int64_t number_of_sections = -1;
  std::vector<SectionEntry> sections;
  std::string overlay;  // appended after the furthest section data
  // When not 0, the file is cut (or zero-extended) to exactly this size.
  std::size_t total_size = 0;
  // Header fields, written only when not 0 (an optional header too small
  // to hold AddressOfEntryPoint may overlap the section table).
  std::uint32_t timestamp = 0;    // TimeDateStamp, e_lfanew + 8
  std::uint32_t entry_point = 0;  // AddressOfEntryPoint, e_lfanew + 40
  // PointerToSymbolTable and NumberOfSymbols; the COFF string table
  // begins at symbol_table + 18 x symbol_count.
  std::uint32_t symbol_table = 0;
  std::uint32_t symbol_count = 0;
  // Bytes written at offset `at` after everything else (a string table).
  struct Patch {
    std::size_t at;
    std::string bytes;
  };
  std::vector<Patch> patches;
};

// Section-table offset of the file that BuildPe makes for `pe`.
std::size_t SectionTableOffset(const PeLayout& pe);

// Builds the file bytes.
std::string BuildPe(const PeLayout& pe);

// A typical small executable: .text, .rdata, .data and an overlay.
std::string SamplePe();

// An executable with `count` sections (1 to 99) named ".d01", ".d02", ...,
// each with bytes of its own, and an overlay: count + 2 histograms that
// all differ.
std::string SamplePeWithSections(int count);

// A PE32 or PE32+ image with one section (VirtualAddress kDataRva, raw data
// at kDataPointer) whose raw data is what At() placed, the data directories
// given, and an overlay: for import, export and overlay tables.
class PeImage {
 public:
  static constexpr std::uint32_t kDataRva = 0x1000;
  static constexpr std::uint32_t kDataPointer = 0x400;

  explicit PeImage(bool pe32_plus = true) : pe32_plus_(pe32_plus) {}

  // Places `bytes` at relative virtual address `rva` (kDataRva or above).
  PeImage& At(std::uint32_t rva, const std::string& bytes);
  PeImage& Directory(std::size_t index, std::uint32_t rva, std::uint32_t size);
  PeImage& Overlay(const std::string& bytes);
  std::string Bytes() const;

 private:
  struct DirectoryEntry {
    std::uint32_t virtual_address = 0;
    std::uint32_t size = 0;
  };
  bool pe32_plus_;
  std::string data_;
  std::vector<DirectoryEntry> directories_;
  std::string overlay_;
};

// Little-endian fields, an import descriptor and a zero-terminated string,
// for the tables placed in a PeImage.
std::string U16(std::uint16_t v);
std::string U32(std::uint32_t v);
std::string U64(std::uint64_t v);
std::string Descriptor(std::uint32_t lookup, std::uint32_t name, std::uint32_t address_table);
std::string Sz(const std::string& text);

}  // namespace morvane::test
