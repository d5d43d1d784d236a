#include "tests/support/pe_builder.h"

#include <algorithm>

namespace morvane::test {
namespace {

void Put(std::string& out, std::size_t at, const void* data, std::size_t size) {
  if (out.size() < at + size) out.resize(at + size, '\0');
  out.replace(at, size, static_cast<const char*>(data), size);
}

void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  Put(out, at, b, 2);
}

void PutU32(std::string& out, std::size_t at, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  Put(out, at, b, 4);
}

}  // namespace

std::size_t SectionTableOffset(const PeLayout& pe) {
  return static_cast<std::size_t>(pe.e_lfanew) + 24 + pe.optional_header_size;
}

std::string BuildPe(const PeLayout& pe) {
  std::string out(64, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  PutU32(out, 60, static_cast<std::uint32_t>(pe.e_lfanew));
  const std::size_t lfanew = static_cast<std::uint32_t>(pe.e_lfanew);
  Put(out, lfanew, "PE\0\0", 4);
  PutU16(out, lfanew + 4, 0x8664);
  const auto count = pe.number_of_sections >= 0 ? static_cast<std::uint16_t>(pe.number_of_sections)
                                                  : static_cast<std::uint16_t>(pe.sections.size());
  PutU16(out, lfanew + 6, count);
  PutU16(out, lfanew + 20, pe.optional_header_size);
  if (pe.timestamp != 0) PutU32(out, lfanew + 8, pe.timestamp);
  if (pe.symbol_table != 0) PutU32(out, lfanew + 12, pe.symbol_table);
  if (pe.symbol_count != 0) PutU32(out, lfanew + 16, pe.symbol_count);
  if (pe.entry_point != 0) PutU32(out, lfanew + 40, pe.entry_point);
  const std::size_t table = SectionTableOffset(pe);
  if (out.size() < table) out.resize(table, '\0');
  std::size_t end = table + 40 * pe.sections.size();
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const auto& s = pe.sections[i];
    const std::size_t entry = table + 40 * i;
    char name[8] = {};
    std::copy_n(s.name.data(), std::min<std::size_t>(8, s.name.size()), name);
    Put(out, entry, name, 8);
    if (s.virtual_size != 0) PutU32(out, entry + 8, s.virtual_size);
    if (s.virtual_address != 0) PutU32(out, entry + 12, s.virtual_address);
    PutU32(out, entry + 16, s.raw_size);
    PutU32(out, entry + 20, s.raw_pointer);
    if (s.characteristics != 0) PutU32(out, entry + 36, s.characteristics);
  }
  if (out.size() < end) out.resize(end, '\0');
  for (const auto& s : pe.sections) {
    if (!s.bytes.empty()) {
      Put(out, s.raw_pointer, s.bytes.data(), s.bytes.size());
      end = std::max(end, static_cast<std::size_t>(s.raw_pointer) + s.bytes.size());
    }
  }
  if (out.size() < end) out.resize(end, '\0');
  out += pe.overlay;
  for (const auto& patch : pe.patches) Put(out, patch.at, patch.bytes.data(), patch.bytes.size());
  if (pe.total_size != 0) out.resize(pe.total_size, '\0');
  return out;
}

std::string SamplePe() {
  PeLayout pe;
  std::string text(0x200, '\x90');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>(0xC3 + i % 5);
  std::string rdata;
  for (int i = 0; i < 0x100; ++i) rdata += "Hello, histogram! "[i % 18];
  std::string data(0x100, '\0');
  for (std::size_t i = 0; i < data.size(); i += 4) data[i] = static_cast<char>(i);
  pe.sections = {{".text", 0x200, 0x200, text}, {".rdata", 0x100, 0x400, rdata}, {".data", 0x100, 0x500, data}};
  pe.overlay = std::string(0x40, '\xAB');
  return BuildPe(pe);
}

std::string SamplePeWithSections(int count) {
  PeLayout pe;
  constexpr std::uint32_t kSize = 0x100;
  const std::size_t table_end = SectionTableOffset(pe) + 40 * static_cast<std::size_t>(count);
  auto at = static_cast<std::uint32_t>((table_end + 0x1FF) & ~std::size_t{0x1FF});
  for (int i = 1; i <= count; ++i) {
    std::string bytes(kSize, '\0');
    // Section i uses the byte values 0, i, 2i, ... (and a run of i's).
    const auto step = static_cast<std::uint32_t>(i);
    for (std::uint32_t j = 0; j < kSize; ++j) bytes[j] = static_cast<char>(j < kSize / 2 ? j * step : step);
    const std::string name = std::string(".d") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
    pe.sections.push_back({name, kSize, at, bytes});
    at += kSize;
  }
  pe.overlay = std::string(0x40, '\xAB');
  return BuildPe(pe);
}

PeImage& PeImage::At(std::uint32_t rva, const std::string& bytes) {
  const std::size_t at = rva - kDataRva;
  if (data_.size() < at + bytes.size()) data_.resize(at + bytes.size(), '\0');
  data_.replace(at, bytes.size(), bytes);
  return *this;
}

PeImage& PeImage::Directory(std::size_t index, std::uint32_t rva, std::uint32_t size) {
  if (directories_.size() <= index) directories_.resize(index + 1);
  directories_[index] = {rva, size};
  return *this;
}

PeImage& PeImage::Overlay(const std::string& bytes) {
  overlay_ = bytes;
  return *this;
}

std::string PeImage::Bytes() const {
  PeLayout pe;
  pe.optional_header_size = pe32_plus_ ? 0xF0 : 0xE0;
  const auto raw_size = static_cast<std::uint32_t>((data_.size() + 0x1FF) / 0x200 * 0x200);
  std::string raw = data_;
  raw.resize(raw_size, '\0');  // the overlay follows the whole raw data
  pe.sections = {{".rdata", raw_size, kDataPointer, raw, raw_size, kDataRva, 0x40000040}};
  pe.overlay = overlay_;
  const std::size_t optional = static_cast<std::size_t>(pe.e_lfanew) + 24;
  std::string header(pe.optional_header_size, '\0');
  header[0] = 0x0B;
  header[1] = pe32_plus_ ? 0x02 : 0x01;
  PutU32(header, 32, 0x1000);  // SectionAlignment
  PutU32(header, 36, 0x200);   // FileAlignment
  const std::size_t count = pe32_plus_ ? 108 : 92;
  PutU32(header, count, 16);
  for (std::size_t i = 0; i < directories_.size(); ++i) {
    PutU32(header, count + 4 + 8 * i, directories_[i].virtual_address);
    PutU32(header, count + 8 + 8 * i, directories_[i].size);
  }
  pe.patches = {{optional, header}};
  return BuildPe(pe);
}

std::string U16(std::uint16_t v) {
  std::string out;
  PutU16(out, 0, v);
  return out;
}

std::string U32(std::uint32_t v) {
  std::string out;
  PutU32(out, 0, v);
  return out;
}

std::string U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)) + U32(static_cast<std::uint32_t>(v >> 32)); }

std::string Descriptor(std::uint32_t lookup, std::uint32_t name, std::uint32_t address_table) {
  return U32(lookup) + U32(0) + U32(0) + U32(name) + U32(address_table);
}

std::string Sz(const std::string& text) { return text + '\0'; }

}  // namespace morvane::test
