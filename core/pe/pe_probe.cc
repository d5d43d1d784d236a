#include "core/pe/pe_probe.h"

#include <algorithm>

#include "platform/byte_source.h"

namespace morvane {
namespace {

constexpr std::int64_t kLfanewOffset = 60;
constexpr std::int64_t kSectionEntrySize = 40;
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"

// Reads entry `index` of the table that starts at `table`: 64-bit positions
// from sign-extended fields, so no 32- or 16-bit input can overflow them.
SectionFields ReadEntry(const ByteSource& file, std::int64_t table, std::int64_t index) {
  unsigned char raw[kSectionEntrySize];
  file.ReadAt(table + kSectionEntrySize * index, raw, sizeof raw);
  SectionFields entry;
  for (int i = 0; i < 8; ++i) {
    if (raw[i] != 0) entry.name += static_cast<char>(raw[i]);
  }
  auto u32 = [&](int at) {
    return static_cast<std::uint32_t>(raw[at]) | (static_cast<std::uint32_t>(raw[at + 1]) << 8) |
           (static_cast<std::uint32_t>(raw[at + 2]) << 16) | (static_cast<std::uint32_t>(raw[at + 3]) << 24);
  };
  entry.virtual_size = u32(8);
  entry.virtual_address = u32(12);
  entry.size = static_cast<std::int32_t>(u32(16));
  entry.pointer = static_cast<std::int32_t>(u32(20));
  entry.characteristics = u32(36);
  return entry;
}

// The `width`-byte little-endian field at `at`, or nothing when any of its
// bytes lies outside the file.
std::optional<std::uint32_t> FieldInFile(const ByteSource& file, std::int64_t at, int width) {
  if (at < 0 || at > file.Length() - width) return std::nullopt;
  return width == 2 ? file.ReadU16(at) : file.ReadU32(at);
}

constexpr std::uint16_t kPe32PlusMagic = 0x20B;

// Reads the COFF header and, as far as SizeOfOptionalHeader and the file
// reach, the optional header of the PE file whose signature is at
// `lfanew`.
void ReadHeaders(const ByteSource& file, std::int64_t lfanew, FileLayout& layout) {
  PeHeaderFields& header = layout.header;
  auto u16 = [&](std::int64_t at) -> std::optional<std::uint16_t> {
    if (const auto v = FieldInFile(file, at, 2)) return static_cast<std::uint16_t>(*v);
    return std::nullopt;
  };
  header.machine = u16(lfanew + 4);
  header.number_of_sections = u16(lfanew + 6);
  header.timestamp = FieldInFile(file, lfanew + 8, 4);
  header.pointer_to_symbol_table = FieldInFile(file, lfanew + 12, 4);
  header.number_of_symbols = FieldInFile(file, lfanew + 16, 4);
  const auto optional_size = u16(lfanew + 20);
  header.file_characteristics = u16(lfanew + 22);
  if (!optional_size) return;

  const std::int64_t optional = lfanew + 24;
  layout.optional_header = optional;
  layout.optional_header_size = *optional_size;
  // A field of the optional header: inside the file and inside
  // SizeOfOptionalHeader.
  auto field = [&](std::int64_t at, int width) -> std::optional<std::uint32_t> {
    if (at + width > *optional_size) return std::nullopt;
    return FieldInFile(file, optional + at, width);
  };
  auto field16 = [&](std::int64_t at) -> std::optional<std::uint16_t> {
    if (const auto v = field(at, 2)) return static_cast<std::uint16_t>(*v);
    return std::nullopt;
  };
  header.magic = field16(0);
  layout.pe32_plus = header.magic == kPe32PlusMagic;
  header.entry_point = field(16, 4);
  if (layout.pe32_plus) {
    const auto low = field(24, 4);
    const auto high = field(28, 4);
    if (low && high) header.image_base = std::uint64_t{*low} | (std::uint64_t{*high} << 32);
  } else {
    header.image_base = field(28, 4);
  }
  header.size_of_image = field(56, 4);
  header.size_of_headers = field(60, 4);
  header.checksum = field(64, 4);
  header.subsystem = field16(68);
  header.dll_characteristics = field16(70);
  layout.section_alignment = file.ReadU32(optional + 32);
  layout.file_alignment = file.ReadU32(optional + 36);

  // NumberOfRvaAndSizes and the directories after it, as the loader finds
  // them; those whose eight bytes lie outside the file are left out.
  const std::int64_t count_at = optional + (layout.pe32_plus ? 108 : 92);
  const std::uint64_t count = std::min<std::uint64_t>(file.ReadU32(count_at), kMaxDataDirectories);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t at = count_at + 4 + 8 * static_cast<std::int64_t>(i);
    if (at < 0 || at > file.Length() - 8) break;
    layout.directories.push_back({file.ReadU32(at), file.ReadU32(at + 4)});
  }
}

// The entries of the section table, NumberOfSections read unsigned and
// at most kMaxMappedSections, in one read, ordered by VirtualAddress (entries with the same address keep
// their table order).
void ReadSectionSpans(const ByteSource& file, std::int64_t table, std::uint16_t stored, FileLayout& layout) {
  const std::size_t count = std::min<std::size_t>(stored, kMaxMappedSections);
  std::vector<unsigned char> raw(static_cast<std::size_t>(count) * kSectionEntrySize);
  if (!raw.empty()) file.ReadAt(table, raw.data(), raw.size());
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(raw[at]) | (static_cast<std::uint32_t>(raw[at + 1]) << 8) |
           (static_cast<std::uint32_t>(raw[at + 2]) << 16) | (static_cast<std::uint32_t>(raw[at + 3]) << 24);
  };
  layout.spans.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = i * kSectionEntrySize;
    layout.spans.push_back({u32(entry + 12), u32(entry + 8), u32(entry + 20), u32(entry + 16)});
  }
  std::stable_sort(layout.spans.begin(), layout.spans.end(),
                   [](const SectionSpan& a, const SectionSpan& b) { return a.virtual_address < b.virtual_address; });
}

// The offset of a name of the form "/" + decimal digits, else nothing.
std::optional<std::uint64_t> StringTableOffset(const std::string& name) {
  if (name.size() < 2 || name[0] != '/') return std::nullopt;
  std::uint64_t offset = 0;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    offset = offset * 10 + static_cast<std::uint64_t>(name[i] - '0');  // at most 7 digits
  }
  return offset;
}

// Looks up the long names of the entries whose names point into the COFF
// string table, which begins at PointerToSymbolTable + 18 x NumberOfSymbols
// (both unsigned 32-bit, so the sum fits 64 bits). A PointerToSymbolTable
// of 0 means the file has no symbol table and so no string table: the names
// then stay as the section table gives them.
void ReadLongNames(const ByteSource& file, std::int64_t lfanew, std::vector<SectionFields>& entries) {
  const auto symbols = FieldInFile(file, lfanew + 12, 4);
  const auto symbol_count = FieldInFile(file, lfanew + 16, 4);
  if (!symbols || !symbol_count || *symbols == 0) return;
  const std::uint64_t table = std::uint64_t{*symbols} + 18 * std::uint64_t{*symbol_count};
  const auto length = static_cast<std::uint64_t>(file.Length());
  for (SectionFields& entry : entries) {
    const auto offset = StringTableOffset(entry.name);
    if (!offset || table >= length || *offset >= length - table) continue;
    const std::uint64_t at = table + *offset;
    const std::uint64_t available = length - at;
    std::string text(available < kMaxLongSectionName ? available : kMaxLongSectionName, '\0');
    text.resize(file.ReadAt(static_cast<std::int64_t>(at), text.data(), text.size()));
    const auto end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    entry.long_name = std::move(text);
  }
}

}  // namespace

FileLayout ReadPeLayout(const ByteSource& file) {
  FileLayout layout;
  layout.length = file.Length();
  layout.is_pe = file.ReadU16(0) == 0x5A4D;
  const std::int64_t lfanew = file.ReadI32(kLfanewOffset);
  layout.section_count = file.ReadI16(lfanew + 6);
  // e_lfanew + 24 + SizeOfOptionalHeader.
  const std::int64_t table = lfanew + 24 + file.ReadI16(lfanew + 20);
  const int stored = layout.section_count < kMaxSectionHistograms ? layout.section_count : kMaxSectionHistograms;
  for (int i = 0; i < stored; ++i) layout.entries.push_back(ReadEntry(file, table, i));
  if (layout.section_count > 0) layout.last = ReadEntry(file, table, layout.section_count - 1);
  if (layout.is_pe) {
    ReadLongNames(file, lfanew, layout.entries);
    layout.pe_signature = lfanew >= 0 && lfanew <= layout.length - 4 && file.ReadU32(lfanew) == kPeSignature;
  }
  if (layout.pe_signature) {
    ReadHeaders(file, lfanew, layout);
    ReadSectionSpans(file, table, static_cast<std::uint16_t>(layout.section_count), layout);
  }
  return layout;
}

bool IsPEFile(const FileLayout& layout) { return layout.is_pe; }

std::int16_t GetSectionCount(const FileLayout& layout) { return layout.section_count; }

bool HasRestData(const FileLayout& layout) { return ReadRestData(layout).has_value(); }

std::optional<DataRange> ReadSectionData(const FileLayout& layout, std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= layout.entries.size()) return std::nullopt;
  const SectionFields& entry = layout.entries[static_cast<std::size_t>(index)];
  // A size of 0, or one that reads as negative, means no raw data.
  if (entry.size <= 0) return std::nullopt;
  return DataRange{entry.pointer, entry.size};
}

std::optional<DataRange> ReadRestData(const FileLayout& layout) {
  const std::int64_t end = layout.last.pointer + layout.last.size;
  if (end >= layout.length) return std::nullopt;
  // `end` may lie before the start of the file; those bytes count as zeros.
  return DataRange{end, layout.length - end};
}

std::string GetSectionName(const FileLayout& layout, std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= layout.entries.size()) return "";
  return layout.entries[static_cast<std::size_t>(index)].name;
}

int HistogramSectionCount(const FileLayout& layout) {
  if (!layout.is_pe || layout.section_count <= 0) return 0;
  return static_cast<int>(layout.entries.size());
}

bool SectionHolds(const SectionFields& entry, std::uint32_t rva) {
  const std::uint32_t span = entry.virtual_size != 0 ? entry.virtual_size : static_cast<std::uint32_t>(entry.size);
  return rva >= entry.virtual_address && rva - entry.virtual_address < span;
}

namespace {

// A section's VirtualAddress and PointerToRawData as the loader rounds
// them: down to SectionAlignment (FileAlignment when that is below a
// page), and down to 512 bytes when FileAlignment is at least 512.
std::uint64_t AlignedAddress(const FileLayout& layout, std::uint32_t address) {
  const std::uint32_t alignment = layout.section_alignment < 0x1000 ? layout.file_alignment : layout.section_alignment;
  return alignment != 0 ? address - address % alignment : address;
}

std::uint64_t AlignedPointer(const FileLayout& layout, std::uint32_t pointer) {
  return layout.file_alignment < 0x200 ? pointer : pointer - pointer % 0x200;
}

}  // namespace

namespace {

// Whether the section at `index` of the spans holds `rva`, and where.
std::optional<MappedRva> MapInSpan(const FileLayout& layout, std::size_t index, std::uint32_t rva) {
  const auto length = static_cast<std::uint64_t>(layout.length);
  const SectionSpan& span = layout.spans[index];
  const std::uint64_t start = AlignedAddress(layout, span.virtual_address);
  const std::uint64_t pointer = AlignedPointer(layout, span.pointer);
  // Raw data that runs past the end of the file does not count.
  std::uint64_t reach = span.virtual_size;
  if (pointer <= length && length - pointer >= span.raw_size) reach = std::max(reach, std::uint64_t{span.raw_size});
  if (index + 1 < layout.spans.size()) {
    const std::uint64_t next = layout.spans[index + 1].virtual_address;
    if (next > span.virtual_address && start + reach > next) reach = next - start;
  }
  if (rva < start || rva >= start + reach) return std::nullopt;
  return MappedRva{static_cast<std::int64_t>(rva - start + pointer), start + reach - rva};
}

}  // namespace

std::optional<MappedRva> MapRva(const FileLayout& layout, std::uint32_t rva, std::size_t* last) {
  if (last != nullptr && *last < layout.spans.size()) {
    if (const auto mapped = MapInSpan(layout, *last, rva)) return mapped;
  }
  for (std::size_t i = 0; i < layout.spans.size(); ++i) {
    if (const auto mapped = MapInSpan(layout, i, rva)) {
      if (last != nullptr) *last = i;
      return mapped;
    }
  }
  const auto length = static_cast<std::uint64_t>(layout.length);
  if (rva < length) return MappedRva{static_cast<std::int64_t>(rva), length - rva};
  return std::nullopt;
}

std::optional<std::int64_t> RvaToOffset(const FileLayout& layout, std::uint32_t rva) {
  if (const auto mapped = MapRva(layout, rva)) return mapped->offset;
  return std::nullopt;
}

int ExtraHistogramCount(const FileLayout& layout) {
  const int sections = HistogramSectionCount(layout);
  if (sections == 0) return 0;
  return sections + (HasRestData(layout) ? 1 : 0);
}

}  // namespace morvane
