#include "core/pe/pe_probe.h"

#include "platform/byte_source.h"

namespace morvane {
namespace {

constexpr std::int64_t kLfanewOffset = 60;
constexpr std::int64_t kSectionEntrySize = 40;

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

PeHeaderFields ReadHeaderFields(const ByteSource& file, std::int64_t lfanew) {
  PeHeaderFields header;
  if (const auto machine = FieldInFile(file, lfanew + 4, 2)) header.machine = static_cast<std::uint16_t>(*machine);
  header.timestamp = FieldInFile(file, lfanew + 8, 4);
  // SizeOfOptionalHeader is unsigned here: it says how far the optional
  // header reaches, and AddressOfEntryPoint ends 20 bytes into it.
  const auto optional_size = FieldInFile(file, lfanew + 20, 2);
  if (optional_size && *optional_size >= 20) header.entry_point = FieldInFile(file, lfanew + 40, 4);
  return header;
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
// (both unsigned 32-bit, so the sum fits 64 bits).
void ReadLongNames(const ByteSource& file, std::int64_t lfanew, std::vector<SectionFields>& entries) {
  const auto symbols = FieldInFile(file, lfanew + 12, 4);
  const auto symbol_count = FieldInFile(file, lfanew + 16, 4);
  if (!symbols || !symbol_count) return;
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
    layout.header = ReadHeaderFields(file, lfanew);
    ReadLongNames(file, lfanew, layout.entries);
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

int ExtraHistogramCount(const FileLayout& layout) {
  const int sections = HistogramSectionCount(layout);
  if (sections == 0) return 0;
  return sections + (HasRestData(layout) ? 1 : 0);
}

}  // namespace morvane
